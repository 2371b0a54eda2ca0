#include "core/driven_clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace gs {
namespace {

struct Sleeper {
  int64_t wake_us;
  bool woken = false;
};

struct DrivenState {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> driven{false};
  ClockDriver* driver = nullptr;
  std::atomic<int64_t> now_us{0};
  std::vector<Sleeper*> sleepers;  // under lock
  int busy = 0;                    // under lock
  bool wake_all = false;           // under lock
  void (*notify_busy_end)() = nullptr;
  // The stop that time has reached and not yet left (main thread only), or -1.
  int64_t reached_stop = -1;
};

// Never destroyed: worker threads may still sleep on it while the process ends.
DrivenState& State() {
  static DrivenState* state = new DrivenState;
  return *state;
}

// Under the lock: one busy thread fewer; tells the main thread when none is left.
void LeaveBusy(DrivenState& s, std::unique_lock<std::mutex>& held) {
  if (s.busy > 0) --s.busy;
  if (s.busy == 0 && s.notify_busy_end) {
    void (*notify)() = s.notify_busy_end;
    held.unlock();
    notify();
    held.lock();
  }
}

// Under the lock: wakes the sleepers due by `now`; each counts as busy again.
void WakeDue(DrivenState& s, int64_t now) {
  bool any = false;
  for (Sleeper* sleeper : s.sleepers) {
    if (!sleeper->woken && sleeper->wake_us <= now) {
      sleeper->woken = true;
      ++s.busy;
      any = true;
    }
  }
  if (any) {
    s.sleepers.erase(std::remove_if(s.sleepers.begin(), s.sleepers.end(),
                                    [](Sleeper* sleeper) { return sleeper->woken; }),
                     s.sleepers.end());
    s.changed.notify_all();
  }
}

}  // namespace

void DriveClock(ClockDriver* driver) {
  DrivenState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.driver = driver;
  s.now_us.store(0);
  s.reached_stop = driver ? 0 : -1;  // the start is a stop too
  s.driven.store(true);
}

bool ClockIsDriven() {
  return State().driven.load();
}

int64_t DrivenTimeUs() {
  return State().now_us.load();
}

void AdvanceProgramTime(int64_t target_us) {
  DrivenState& s = State();
  for (;;) {
    int64_t now = s.now_us.load();
    if (target_us <= now) return;
    // A stop is served as time leaves it, not as it arrives: by then
    // everything due at that moment has been done, so the stop's frame shows
    // it, as the screen does just after that moment in a live run.
    if (s.driver && s.reached_stop == now) {
      s.reached_stop = -1;
      s.driver->AtStop(now);
      continue;
    }
    int64_t stop = s.driver ? s.driver->NextStopUs(now) : target_us;
    if (stop <= now) stop = target_us;
    int64_t next = std::min(stop, target_us);
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.now_us.store(next);
      WakeDue(s, next);
    }
    if (next == stop && s.driver) s.reached_stop = next;
  }
}

void SleepInProgramTime(int64_t us, bool (*ending)()) {
  DrivenState& s = State();
  Sleeper sleeper{s.now_us.load() + std::max<int64_t>(us, 0)};
  std::unique_lock<std::mutex> held(s.lock);
  if (s.wake_all || (ending && ending())) return;
  s.sleepers.push_back(&sleeper);
  LeaveBusy(s, held);
  s.changed.wait(held, [&] { return sleeper.woken || s.wake_all; });
  if (!sleeper.woken) {
    // Ended early: no longer a sleeper, and busy again until it stops.
    s.sleepers.erase(std::remove(s.sleepers.begin(), s.sleepers.end(), &sleeper), s.sleepers.end());
    ++s.busy;
  }
}

void WakeAllSleepers() {
  DrivenState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.wake_all = true;
  s.changed.notify_all();
}

int64_t NextDriverStopUs() {
  DrivenState& s = State();
  int64_t now = s.now_us.load();
  int64_t stop = s.driver ? s.driver->NextStopUs(now) : now + 1;
  return stop > now ? stop : now + 1;
}

int64_t NextSleeperWakeUs() {
  DrivenState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  int64_t next = INT64_MAX;
  for (const Sleeper* sleeper : s.sleepers) next = std::min(next, sleeper->wake_us);
  return next;
}

void ThreadStartsBusy() {
  DrivenState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.busy;
}

void ThreadEnds() {
  DrivenState& s = State();
  std::unique_lock<std::mutex> held(s.lock);
  LeaveBusy(s, held);
}

void ThreadWaitsForMain() {
  ThreadEnds();
}

void ThreadServedByMain() {
  ThreadStartsBusy();
}

bool AnyThreadBusy() {
  DrivenState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.busy > 0;
}

void SetBusyEndNotifier(void (*notify)()) {
  DrivenState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.notify_busy_end = notify;
}

}  // namespace gs
