// The fatal run-time error stop: the error box, then the end with status -1
// without the exit hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gs {

// Shows the error box (or, without a display, writes its text to standard
// error), discards the exit hooks and ends with status -1. From a thread
// other than the main thread, the main thread shows the box when it next
// serves that thread. Does not return.
[[noreturn]] void RuntimeErrorStop(int32_t code, const std::string& message,
                                   const std::vector<std::string>& where = {});

// The text of the error box, lines separated by CR LF.
std::string BuildErrorText(int32_t code, const std::string& message,
                           const std::vector<std::string>& where);

}  // namespace gs
