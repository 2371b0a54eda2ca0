// --arm, --armed and --disarm: greetings armed to play by themselves at a
// local date and time (the waiting and playing is armed_waiter's).
#pragma once

#include <string>

#include "show/command_line.h"

namespace gs {

// Checks the greeting as --check does, keeps a copy of it and everything it
// names in the armed folder, makes sure the login entry exists, says when it
// will play, and in a desktop session starts the waiter. 0, or 2 for a wrong
// time or a greeting with problems, 1 when it cannot be stored.
int ArmGreeting(const CommandLine& line);

int ListArmed();

// `which` is an ID from --armed, or "all".
int Disarm(const std::string& which);

}  // namespace gs
