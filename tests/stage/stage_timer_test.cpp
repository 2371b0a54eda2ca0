// Timer ticks from the main thread's event loop: when they fall due after a
// period write, that none arrives during a handler or before the loop runs,
// and that a long handler is followed by one tick, not a burst.
// The test clock runs at a tenth: a period of 1000 is 100 ms here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/threads.h"
#include "show/main_window.h"
#include "stage/event_loop.h"
#include "stage/properties.h"
#include "stage/window_loader.h"
#include "tests/stage/stage_env.h"

namespace gs {
namespace {

std::vector<int64_t> g_ticks_1, g_ticks_2;  // real milliseconds
int64_t g_created_returned = 0;
int64_t g_period_written = 0;
int64_t g_created_ticks_seen = -1;
int64_t g_rewrite_at = 0;
int64_t g_busy_ended = 0;
int g_scenario = 0;
int g_period = 0;  // test clock units of the overlay timer in scenarios 1 and 2

void Finish() {
  CloseMainWindow();
}

void Created() {
  switch (g_scenario) {
    case 1:  // same period rewritten mid-period keeps the rhythm
    case 2:  // another period and back restarts it
      g_period_written = MonotonicMs();
      WriteProperty(kOverlayTimer, Setting::kTimerPeriod, g_period);
      break;
    case 3:                                                       // busy handler
      WriteProperty(kOverlayTimer, Setting::kTimerPeriod, 1000);  // 100 ms
      break;
    case 4:  // period set during the created event; the event outlasts it
      WriteProperty(kOverlayTimer, Setting::kTimerPeriod, 1000);
      Delay(5000);  // 500 ms: five periods
      g_created_ticks_seen = static_cast<int64_t>(g_ticks_1.size());
      break;
  }
  g_created_returned = MonotonicMs();
}

void Tick1() {
  g_ticks_1.push_back(MonotonicMs());
  size_t n = g_ticks_1.size();
  if ((g_scenario == 1 || g_scenario == 2) && n == 1) {
    // Half a period after this tick, rewrite the period from the other timer.
    WriteProperty(kBurstTimer, Setting::kTimerPeriod, g_period / 2);
  }
  if (g_scenario == 3 && n == 1) {
    Delay(10000);  // 1 s busy: ten periods
    g_busy_ended = MonotonicMs();
  }
  if ((g_scenario <= 2 && n == 3) ||
      (g_scenario == 3 && MonotonicMs() - g_busy_ended > 250 && g_busy_ended) ||
      (g_scenario == 4 && MonotonicMs() - g_created_returned > 250))
    Finish();
}

void Tick2() {
  g_ticks_2.push_back(MonotonicMs());
  if (g_ticks_2.size() == 1) {
    g_rewrite_at = MonotonicMs();
    if (g_scenario == 1) WriteProperty(kOverlayTimer, Setting::kTimerPeriod, g_period);
    if (g_scenario == 2) {
      WriteProperty(kOverlayTimer, Setting::kTimerPeriod, g_period / 2);
      WriteProperty(kOverlayTimer, Setting::kTimerPeriod, g_period);
    }
    WriteProperty(kBurstTimer, Setting::kTimerPeriod, 0);
  }
}

void RunScenario(int scenario, int period = 0) {
  g_scenario = scenario;
  g_period = period;
  g_ticks_1.clear();
  g_ticks_2.clear();
  g_busy_ended = 0;
  HandlerTable handlers;
  handlers.Bind(kOnMainWindowCreated, Created);
  handlers.Bind(kOnOverlayTimerTick, Tick1);
  handlers.Bind(kOnBurstTimerTick, Tick2);
  LoadWindow(MainWindowDesign(), handlers);
  RunEventLoop();
}

TEST(TimerTicks, RewritingTheSamePeriodKeepsTheRhythm) {
  // 600 ms periods, rewritten about 300 ms into one. A wait restarted by the
  // rewrite could deliver the j-th tick after it no sooner than j periods
  // after the rewrite; the kept rhythm delivers it half a period sooner. A
  // tick can only come late, never early, so one tick clearly sooner than a
  // restart allows proves the rhythm was kept even when a loaded machine
  // delays the others.
  constexpr int kPeriod = 6000;
  constexpr int64_t kPeriodMs = kPeriod / 10;  // the test clock runs at a tenth
  RunScenario(1, kPeriod);
  ASSERT_EQ(g_ticks_1.size(), 3u);
  ASSERT_GT(g_rewrite_at, g_ticks_1[0]);
  bool sooner_than_a_restart = false;
  int64_t j = 0;
  std::string ticks;
  for (int64_t t : g_ticks_1) {
    ticks += " " + std::to_string(t - g_ticks_1[0]);
    if (t <= g_rewrite_at) continue;
    ++j;
    if (t < g_rewrite_at + j * kPeriodMs - 100) sooner_than_a_restart = true;
  }
  EXPECT_TRUE(sooner_than_a_restart) << "ticks at" << ticks << " ms, rewrite at "
                                     << g_rewrite_at - g_ticks_1[0] << " ms";
  // Nor does the rhythm run fast: no tick before its place in it, counted
  // from the first write of the period (the first tick may itself be late).
  for (size_t k = 0; k < g_ticks_1.size(); ++k)
    EXPECT_GE(g_ticks_1[k] - g_period_written, static_cast<int64_t>(k + 1) * kPeriodMs - 10)
        << ticks;
}

TEST(TimerTicks, AnotherPeriodAndBackRestartsTheWait) {
  RunScenario(2, 3000);  // 300 ms
  ASSERT_EQ(g_ticks_1.size(), 3u);
  ASSERT_GT(g_rewrite_at, g_ticks_1[0]);
  // The first tick after the writes falls a whole period after the last
  // write: never sooner (the old rhythm would bring it about 150 ms after the
  // writes), and not a second period later. A loaded machine only delays it.
  int64_t next =
      *std::find_if(g_ticks_1.begin(), g_ticks_1.end(), [](int64_t t) { return t > g_rewrite_at; });
  EXPECT_GE(next - g_rewrite_at, 280);
  EXPECT_LT(next - g_rewrite_at, 450);
}

TEST(TimerTicks, ALongHandlerIsFollowedByOneTickNotABurst) {
  RunScenario(3);
  ASSERT_GT(g_busy_ended, 0);
  int after_busy = 0;
  for (int64_t t : g_ticks_1)
    if (t >= g_busy_ended) ++after_busy;
  // Ten periods passed during the handler; one tick was owed and comes at
  // once, then the rhythm goes on in its old phase, so the next tick may
  // follow within anything up to a period (about 250 ms were watched: three
  // or four ticks of the rhythm). A burst of the ten missed ticks would show.
  EXPECT_GE(after_busy, 2);
  EXPECT_LE(after_busy, 5);
}

TEST(TimerTicks, NoTickDuringTheCreatedEvent) {
  RunScenario(4);
  EXPECT_EQ(g_created_ticks_seen, 0);
  ASSERT_GE(g_ticks_1.size(), 2u);
  EXPECT_GE(g_ticks_1[0], g_created_returned);
  // One owed tick at once, then the rhythm in its old phase: at most four
  // ticks in the quarter second watched (a period is 100 ms here), where the
  // five that fell due during the event, sent as a burst, would make seven.
  int in_window = 0;
  for (int64_t t : g_ticks_1)
    if (t <= g_created_returned + 250) ++in_window;
  EXPECT_LE(in_window, 4);
}

}  // namespace
}  // namespace gs
