#include "core/threads.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/driven_clock.h"

namespace gs {

std::atomic<int32_t> stop_workers{0};

namespace {
std::atomic<bool> g_main_marked{false};
std::thread::id g_main_thread;
std::mutex g_mutex;
std::condition_variable g_ending_changed;
bool g_ending = false;
std::atomic<bool> g_ending_flag{false};  // the same, readable without g_mutex
std::vector<std::thread> g_threads;
std::vector<std::thread::id> g_stopped;

// How late this thread's real-time delays have woken, not yet made up for.
// The next delays are shortened by it (by at most half each), so a run of
// short delays keeps to the sum of what was asked on a busy machine. A
// stall longer than the cap is not made up for: that would rush the show.
thread_local int64_t t_late_us = 0;
constexpr int64_t kMaxCarriedLateUs = 20000;
std::atomic<int64_t> g_main_asleep_us{0};
}  // namespace

void MarkMainThread() {
  g_main_thread = std::this_thread::get_id();
  g_main_marked.store(true);
}

void ForgetMainThread() {
  g_main_marked.store(false);
}

bool IsMainThread() {
  return !g_main_marked.load() || std::this_thread::get_id() == g_main_thread;
}

void MarkThreadAsStopped() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stopped.push_back(std::this_thread::get_id());
}

void Delay(int32_t ms) {
  if (ms <= 0) {
    sched_yield();
    return;
  }
  if (ClockIsDriven()) {
    // Program time: the main thread moves it; any other thread waits for it.
    if (IsMainThread())
      AdvanceProgramTime(DrivenTimeUs() + ScaledUs(ms));
    else
      SleepInProgramTime(ScaledUs(ms), [] { return g_ending_flag.load(); });
    return;
  }
  const int64_t wanted_us = ScaledUs(ms);
  const int64_t made_up_us = std::min(t_late_us, wanted_us / 2);
  t_late_us -= made_up_us;
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(wanted_us - made_up_us);
  std::unique_lock<std::mutex> lock(g_mutex);
  // Only the end of the program cuts a delay short (so workers stop promptly).
  if (!IsMainThread()) {
    if (g_ending_changed.wait_until(lock, until, [] { return g_ending; })) return;
  } else {
    lock.unlock();
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(until);
    g_main_asleep_us.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - from)
                                   .count());
  }
  const int64_t late_us = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - until)
                              .count();
  if (late_us > 0) t_late_us = std::min(t_late_us + late_us, kMaxCarriedLateUs);
}

int64_t MainThreadAsleepUs() {
  return g_main_asleep_us.load();
}

void ForgetLateWakes() {
  t_late_us = 0;
}

bool StartThread(ThreadRoutine routine, int32_t argument) {
  // A thread of driven program time counts as busy from before its start.
  const bool driven = ClockIsDriven();
  if (driven) ThreadStartsBusy();
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_threads.emplace_back([routine, argument, driven] {
      routine(argument);
      if (driven) ThreadEnds();
    });
    return true;
  } catch (...) {
    if (driven) ThreadEnds();
    return false;
  }
}

void StopAndJoinWorkers(Unblocker unblock) {
  stop_workers.store(1);
  if (unblock) unblock();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ending = true;
    g_ending_flag.store(true);
    threads.swap(g_threads);
  }
  g_ending_changed.notify_all();
  if (ClockIsDriven()) WakeAllSleepers();
  std::vector<std::thread::id> stopped;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    stopped = g_stopped;
  }
  for (std::thread& thread : threads) {
    if (!thread.joinable()) continue;
    if (std::find(stopped.begin(), stopped.end(), thread.get_id()) != stopped.end())
      thread.detach();
    else
      thread.join();
  }
}

int RunningThreadCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(g_threads.size());
}

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) close(fd_);
}

void WakeSignal::Raise() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = write(fd_, &one, sizeof one);
}

void WakeSignal::Wait(int timeout_ms) const {
  constexpr int kStepMs = 10;
  pollfd entry{fd_, POLLIN, 0};
  poll(&entry, 1, fd_ >= 0 ? timeout_ms : std::min(timeout_ms, kStepMs));
}

}  // namespace gs
