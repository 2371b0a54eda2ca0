// The waiter: started by the login entry (and by --arm inside a desktop
// session), it plays each armed greeting whose moment has come, one after
// the other, drops those more than their number of days late, and waits in
// this session for the others. It ends with the session, or when nothing is
// armed any more (removing the login entry then).
#pragma once

#include <string>

#include "greeting/armed_store.h"

namespace gs {

// Opens the armed folder if it is there, for the commands that look at what
// is armed: a folder that cannot be opened is said on standard error.
enum class ArmedFolderState { kOpen, kNothingArmed, kFailed };
ArmedFolderState OpenArmedFolder(ArmedStore& store);

int WakeArmed();

// Starts a waiter for the current session in the background, detached
// from this process; `program` is the path it runs.
void StartWaiter(const std::string& program);

}  // namespace gs
