// The program's start from the command line: what each action does, and
// the standard show (or the greeting this executable carries) without one.
#pragma once

#include <string>

namespace gs {

// Runs the program for these arguments; returns the exit status when it ends
// without playing the show (the show ends the process itself).
int ProgramMain(int argc, char** argv);

// The running program's own file (an absolute path), as the user knows it.
std::string OwnPath();

}  // namespace gs
