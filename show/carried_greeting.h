// The greeting a packed executable carries, made the one the show plays.
#pragma once

#include <string>
#include <vector>

namespace gs {

// The running program's own file as the user knows it, for messages about
// what it carries (the program itself is read through /proc/self/exe).
std::string OwnPath();

// Writes each problem line to stderr; returns the exit status for them (2).
int ReportProblems(const std::vector<std::string>& problems);

// Reads what this executable carries and, when it is a greeting, plays it in
// the show. False (with the problems written and `*status` set) when the
// carried greeting is damaged or has problems; true with nothing carried.
bool UseCarriedGreeting(int* status);

}  // namespace gs
