// How the program ends: the normal end, and the one order in which the stage
// is taken down.
#pragma once

#include <cstdint>

namespace gs {

// Ends the program with `exit_code` as its status: stops event delivery,
// stops the workers, releases the windows, runs the exit hooks once, in
// registration order, releases the rest of the stage and ends the process.
// Does not return.
[[noreturn]] void EndProgram(int32_t exit_code);

// Runs in EndProgram once the workers have stopped, while the window is still
// on the screen, with the exit status; returns the status to end with. The
// recorder finishes its file here.
using EndObserver = int32_t (*)(int32_t exit_code);
void SetEndObserver(EndObserver observer);

// Stops the workers (nothing they touch may go while they run), closing the
// channel they may be waiting on.
void StopWorkers();

// Takes the stage down in its one order: the windows, then `after_windows`
// (the exit hooks, on a normal end), then the fonts, the event loop's
// descriptor and the display connection. Safe to call when parts were never
// set up. Tests that load a window release it through here too.
void ReleaseStage(void (*after_windows)() = nullptr);

}  // namespace gs
