// Recording the show into a video: the whole show, standard or personal, on
// a private screen, driven in program time so it renders faster than it
// plays, with its tunes mixed into the sound track at the moments they start
// and stop.
#pragma once

#include "show/command_line.h"

namespace gs {

// Checks everything it can before rendering (the greeting, the background,
// the output, Xvfb), then plays the show into the file and ends the process.
// Returns only when it could not start, with the exit status.
int RunRecording(const CommandLine& line);

}  // namespace gs
