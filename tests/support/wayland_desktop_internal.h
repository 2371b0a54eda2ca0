// Shared by the parts of the Wayland test desktop: process lookup by marker.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace gs::test::wayland_internal {

std::string ReadFile(const std::string& path);
// A process's command line, one entry per argument; empty once it is gone.
std::vector<std::string> ProcessArgs(pid_t pid);
// Processes whose environment carries this desktop's marker.
std::vector<pid_t> MarkedProcesses(const std::string& marker);

}  // namespace gs::test::wayland_internal
