// The program's own code at real speed, timing every phase from its marks and
// printing each measured duration next to the delays it holds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "tests/show/show_process.h"
#include "tests/support/virtual_desktop.h"

namespace gs::test {
namespace {

struct Phase {
  const char* name;
  const char* from;
  const char* to;
  double delays_s;  // the delays, or the timer periods, inside the phase
  bool timed;       // paced by timer ticks in the event loop rather than by delays
  int hearts;       // hearts drawn in it
};

// Each phase paced by delays is split into the main thread's time asleep in
// them, which must keep to what the delays ask (the program's own timing),
// and the work between them (stamping, drawing, the X server's answers),
// which depends on the machine and is printed; only a gross excess of it
// fails. A phase paced by timers is measured whole.
TEST(Timeline, EveryPhaseTakesItsDelaysPlusItsDrawing) {
  VirtualDesktop desktop;
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  ShowProcess show(RunnerPath(), 1.0, "timeline");
  int status = show.Wait(400000);
  ASSERT_GE(status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << show.Log();

  auto at = [&](const char* mark) { return show.MarkTime(mark) / 1e6; };
  auto asleep_at = [&](const char* mark) { return show.AsleepAt(mark) / 1e6; };
  // Stamping time of one heart, from passes 4 and 5, which have no delays at all.
  double fast_passes = at("tune change") - at("pass 4");
  double per_heart = fast_passes / 30.0;
  const Phase phases[] = {
      {"first heart", "first heart", "pass 1", 9.0, false, 1},
      {"pass 1", "pass 1", "pass 2", 31.5, false, 15},
      {"passes 2 and 3", "pass 2", "pass 4", 15.0, false, 30},
      {"passes 4 and 5 (stamping only)", "pass 4", "tune change", 0.0, false, 30},
      {"pause after the tune change", "tune change", "cards", 3.0, false, 0},
      {"greeting cards", "cards", "cards done", 0.8, false, 0},
      // The burst timer's period is written just after the cards: its ticks
      // count from there, whatever the capture after the opening takes.
      {"burst timer to its 30th tick", "cards done", "bursts", 30.0, true, 0},
      {"ten bursts", "bursts", "bursts done", 55.0, false, 0},
      {"to the end", "bursts done", "overlay", 1.0, true, 0},
  };
  std::printf("\n%-32s %9s %9s %9s %9s %9s\n", "phase", "measured", "delays", "asleep", "work",
              "stamping");
  for (const Phase& p : phases) {
    ASSERT_GE(at(p.from), 0) << p.from;
    ASSERT_GE(at(p.to), 0) << p.to;
    ASSERT_GE(asleep_at(p.from), 0) << p.from;
    ASSERT_GE(asleep_at(p.to), 0) << p.to;
    const double measured = at(p.to) - at(p.from);
    const double asleep = asleep_at(p.to) - asleep_at(p.from);
    const double work = measured - asleep;
    const double stamping = p.hearts * per_heart;
    std::printf("%-32s %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs\n", p.name, measured, p.delays_s, asleep,
                work, stamping);
    const double allowed = std::max(p.delays_s * 0.03, 0.15);
    EXPECT_GE(measured, p.delays_s * 0.99) << p.name;
    if (p.delays_s <= 0) continue;
    if (p.timed) {
      EXPECT_LE(measured, p.delays_s + allowed) << p.name;
    } else {
      EXPECT_GE(asleep, p.delays_s * 0.99) << p.name;
      EXPECT_LE(asleep, p.delays_s + allowed) << p.name;
      EXPECT_LE(work, stamping + p.delays_s * 0.10 + 0.5) << p.name << ": the work between delays";
    }
  }
  std::printf("%-32s %8.3fs\n\n", "whole run", at("overlay"));
  // A goal for this machine, reported rather than asserted: 930 stamps and 30 decodes in 1 s.
  std::printf("passes 4 and 5: %.3f s for 930 stamps and 30 decodes (goal: under 1 s: %s)\n",
              fast_passes, fast_passes < 1.0 ? "met" : "missed");
}

}  // namespace
}  // namespace gs::test
