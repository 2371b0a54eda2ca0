// The login entry that wakes armed greetings: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/greeting-show-armed.desktop (by default under
// ~/.config), which every desktop runs at login. It runs "PROGRAM --wake".
// It exists only while something is armed.
#pragma once

#include <string>

#include "core/result.h"

namespace gs {

std::string AutostartEntryPath();

// Writes the entry for `program` (an absolute path) whole or not at all.
Result<void> InstallAutostartEntry(const std::string& program);
void RemoveAutostartEntry();

// The Exec line's value for `program --wake`, quoted as desktop entries
// want it (exposed for tests).
std::string AutostartExecLine(const std::string& program);

}  // namespace gs
