// The text --check prints: one line per setting, in a fixed order, saying
// what the greeting changes and what stays as in the standard show.
#pragma once

#include <string>

#include "greeting/greeting.h"

namespace gs {

// `label` names the greeting file in the first line.
std::string DescribeGreeting(const Greeting& greeting, const std::string& label);

}  // namespace gs
