// Program time that a driver moves instead of the wall clock. The recorder
// drives the show this way: delays, timers and the workers' steps advance in
// program time, and nothing waits for the wall clock, so a show of two and a
// half minutes renders in a fraction of that.
//
// Only the main thread moves time. It does so when it waits: in a delay it
// moves time to the delay's end; idle in its event loop it moves time to the
// next moment anything is due (a timer, a sleeping worker), but never while
// another thread is still running, so every worker has taken its step before
// time goes on. At every stop the driver asks for (each video frame, and the
// start at 0), the driver's routine runs on the main thread as time leaves
// that stop: after everything due at it has been done.
#pragma once

#include <cstdint>

namespace gs {

class ClockDriver {
 public:
  virtual ~ClockDriver() = default;
  // The next program time, after `now_us`, at which the driver wants to run.
  virtual int64_t NextStopUs(int64_t now_us) = 0;
  // Runs on the main thread when program time leaves a stop it had reached.
  virtual void AtStop(int64_t now_us) = 0;
};

// From now on program time starts at 0 and moves only as described above.
// Call before any thread but the main one exists.
void DriveClock(ClockDriver* driver);
bool ClockIsDriven();
// Program time in microseconds while driven.
int64_t DrivenTimeUs();

// Main thread: moves program time to `target_us` (never back), stopping at
// each of the driver's stops on the way and waking the sleepers due. The
// stop at the current time, if reached and not yet served, is served first;
// one at `target_us` waits until time leaves it.
void AdvanceProgramTime(int64_t target_us);

// Another thread sleeps for `us` of program time, or until `ending` (checked
// under the clock's lock) becomes true when `WakeAllSleepers` is called.
void SleepInProgramTime(int64_t us, bool (*ending)());
void WakeAllSleepers();

// The driver's next stop after the current program time.
int64_t NextDriverStopUs();

// When the earliest sleeping thread wakes; INT64_MAX when none sleeps.
int64_t NextSleeperWakeUs();

// Busy accounting of the threads other than the main one: a thread is busy
// from its start, and from being woken or served, until it sleeps, waits for
// the main thread or ends. Time never moves while one is busy.
void ThreadStartsBusy();
void ThreadEnds();
void ThreadWaitsForMain();
void ThreadServedByMain();
bool AnyThreadBusy();

// Called (from any thread) when the last busy thread stops being busy, so
// the main thread, waiting for that, can move on. The event loop sets it.
void SetBusyEndNotifier(void (*notify)());

}  // namespace gs
