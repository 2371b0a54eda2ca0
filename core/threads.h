// Threads of the program: which one is the main thread, blocking delays,
// worker threads, and stopping every worker at the end.
#pragma once

#include <atomic>
#include <cstdint>

namespace gs {

// The workers' stop flag: a worker returns when it finds it non-zero.
extern std::atomic<int32_t> stop_workers;

// Makes the calling thread the main thread. Until a thread is marked, every
// thread counts as the main thread.
void MarkMainThread();
// From now on every thread counts as the main thread again.
void ForgetMainThread();
bool IsMainThread();

// Blocks the calling thread for max(ms, 0) ms of program time, handling no
// events. 0 or less yields the processor and returns.
void Delay(int32_t ms);
// Forgets how late this thread's earlier delays woke (see Delay): a new
// event handler's delays keep to their own sum, not make up for another's.
void ForgetLateWakes();
// Real microseconds the main thread has spent asleep in Delay so far: what
// its delays took, apart from the work between them.
int64_t MainThreadAsleepUs();

using ThreadRoutine = void (*)(int32_t);
// Starts a thread running routine(argument) at once; false if it cannot be created.
bool StartThread(ThreadRoutine routine, int32_t argument);

// Sets stop_workers, ends the workers' delays early, calls `unblock` (which
// must release anything else a worker may be waiting on) and waits for every
// started thread to return.
using Unblocker = void (*)();
void StopAndJoinWorkers(Unblocker unblock = nullptr);

// The calling thread will never return (it waits for the fatal stop to end
// the process): the end of the program must not wait for it.
void MarkThreadAsStopped();

// Number of threads started and not yet joined.
int RunningThreadCount();

// A signal one thread raises, once, to wake another out of its waits for
// good. A waiting thread may also add its descriptor to a poll of its own
// (an audio device's, say).
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void Raise();
  // Until raised or `timeout_ms` passed; without a descriptor (none could be
  // made) in steps of at most 10 ms, so a caller looking at its own stop
  // flag after each wait sees it soon enough.
  void Wait(int timeout_ms) const;
  // Readable once raised; -1 when there is none.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace gs
