// The program's start from the command line: what each action does, and
// the standard show (or the greeting this executable carries) without one.
#pragma once

namespace gs {

// Runs the program for these arguments; returns the exit status when it ends
// without playing the show (the show ends the process itself).
int ProgramMain(int argc, char** argv);

}  // namespace gs
