// Counting characters as people see them.
#pragma once

#include <cstdint>
#include <string>

namespace gs {

// Clusters people see as one character (a letter with its marks, a family
// emoji, a flag), in valid UTF-8; -1 for invalid UTF-8.
int64_t CountGraphemeClusters(const std::string& text);

}  // namespace gs
