// Whole runs of the program, faster through the test clock, on a private desktop.
#include <gtest/gtest.h>

// Xlib after the test framework: its macros clash with names there.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "tests/show/shared_desktop.h"
#include "tests/show/show_process.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs::test {
namespace {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

using FastShow = SharedDesktopSuite;

// The 16 marks of a full run, in order; a run must write exactly these.
const char* const kOrder[] = {"start",       "window shown", "first heart", "pass 1",
                              "pass 2",      "pass 3",       "pass 4",      "pass 5",
                              "tune change", "cards",        "cards done",  "opening done",
                              "bursts",      "bursts done",  "overlay",     "strip 0"};

// Twenty full runs at time scale 0.02: each must exit 0 within 90 s, print no sanitizer lines,
// write exactly kOrder and leave no window behind.
TEST_F(FastShow, TwentyRunsInARowEndWithZeroAfterEveryPhase) {
  for (int run = 1; run <= 20; ++run) {
    ShowProcess show(RunnerPath(), 0.02, "run" + std::to_string(run));
    ASSERT_TRUE(show.started());
    int status = show.Wait(90000);
    ASSERT_TRUE(ExitedWithZero(status)) << "run " << run << ": " << status << "\n" << show.Log();
    EXPECT_EQ(show.SanitizerFindings(), "") << "run " << run;
    auto marks = show.Marks();
    ASSERT_EQ(marks.size(), std::size(kOrder)) << "run " << run;
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i].second, kOrder[i]);
    EXPECT_EQ(FindShowWindow(), 0u) << "no window is left behind";
  }
}

TEST_F(FastShow, EscDuringTheEventLoopEndsWithZeroAtAnyMoment) {
  struct Moment {
    const char* after_mark;
    int delay_ms;
  };
  // Fixed seed 12 makes the three extra delays, each under 1200 ms, the same on every run.
  std::mt19937 random(12);
  std::vector<Moment> moments = {{"opening done", 50},
                                 {"opening done", 300},
                                 {"opening done", 900},
                                 {"bursts done", 10},
                                 {"bursts done", 200}};
  for (int i = 0; i < 3; ++i)
    moments.push_back({"opening done", static_cast<int>(random() % 1200)});
  double slowest_end_ms = 0;
  for (const Moment& moment : moments) {
    // Each moment gets its own process; Escape goes the given delay after the mark, and the end
    // must follow within 5 s.
    ShowProcess show(RunnerPath(), 0.1, "esc");
    ASSERT_TRUE(show.WaitForMark(moment.after_mark, 60000)) << show.Log();
    Sleep(moment.delay_ms);
    ASSERT_TRUE(PressKey("Escape"));
    auto pressed = std::chrono::steady_clock::now();
    int status = show.Wait(5000);
    double end_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed)
            .count();
    slowest_end_ms = std::max(slowest_end_ms, end_ms);
    EXPECT_TRUE(ExitedWithZero(status)) << moment.after_mark << "+" << moment.delay_ms << "\n"
                                        << show.Log();
    EXPECT_EQ(show.SanitizerFindings(), "");
    // During the falling flowers the key ends the show well before the bursts.
    if (std::string(moment.after_mark) == "opening done") {
      // MarkTime is negative when the mark never appeared.
      EXPECT_LT(show.MarkTime("bursts"), 0) << "Esc ends the show before the bursts";
    }
  }
  // From the key's delivery by xdotool to the process's end, workers stopped and joined.
  std::printf("[ timing   ] slowest end after Esc: %.0f ms\n", slowest_end_ms);
}

// Escape pressed after pass 1 ends nothing before "opening done"; the run then exits 0 without
// reaching "bursts".
TEST_F(FastShow, EscDuringTheOpeningWaitsForTheEventLoop) {
  ShowProcess show(RunnerPath(), 0.05, "esc-opening");
  ASSERT_TRUE(show.WaitForMark("pass 1", 60000)) << show.Log();
  ASSERT_TRUE(PressKey("Escape"));
  // The opening show goes on to its end; only then is the key handled.
  ASSERT_TRUE(show.WaitForMark("opening done", 60000)) << show.Log();
  int status = show.Wait(5000);
  EXPECT_TRUE(ExitedWithZero(status)) << show.Log();
  EXPECT_LT(show.MarkTime("bursts"), 0);
}

TEST_F(FastShow, EscWithAModifierDoesNotClose) {
  ShowProcess show(RunnerPath(), 0.2, "esc-modifiers");
  ASSERT_TRUE(show.WaitForMark("opening done", 60000)) << show.Log();
  Sleep(100);
  // Each modified Escape gets 150 ms to take effect before the program must still be running; a
  // plain Escape then ends it.
  for (const char* keys : {"ctrl+Escape", "shift+Escape", "alt+Escape"}) {
    ASSERT_TRUE(PressKey(keys));
    Sleep(150);
    EXPECT_TRUE(show.Running()) << keys << " closed the window";
  }
  ASSERT_TRUE(PressKey("Escape"));
  EXPECT_TRUE(ExitedWithZero(show.Wait(5000))) << show.Log();
}

// Positions of the shown picture buttons (the falling flowers), by window id.
std::map<unsigned long, std::pair<int, int>> FlowerPositions(unsigned long top) {
  std::map<unsigned long, std::pair<int, int>> positions;
  XConnection x(nullptr);
  if (!x.get()) return positions;
  XErrorTrap trap(x.get());
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x.get(), top, &root, &parent, &children, &count)) return positions;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x.get(), children[i], &a) || a.map_state != IsViewable) continue;
    bool flower = (a.width == 112 && a.height == 128) || (a.width == 120 && a.height == 80) ||
                  (a.width == 120 && a.height == 112) || (a.width == 144 && a.height == 96);
    if (flower) positions[children[i]] = {a.x, a.y};
  }
  if (children) XFree(children);
  return positions;
}

TEST_F(FastShow, FlowersFallWhileTheLoopIdlesAndStandStillDuringTheBursts) {
  ShowProcess show(RunnerPath(), 0.25, "flowers");
  ASSERT_TRUE(show.WaitForMark("opening done", 90000)) << show.Log();
  unsigned long top = FindShowWindow();
  ASSERT_NE(top, 0u);
  auto first = FlowerPositions(top);
  EXPECT_EQ(first.size(), 16u) << "four copies of each of four flowers are shown";
  Sleep(1500);
  auto second = FlowerPositions(top);
  ASSERT_EQ(first.size(), second.size());
  int moved = 0;
  // Over 1.5 s each copy must keep its x; all 16 must have moved.
  for (auto& [id, position] : second) {
    int dy = position.second - first[id].second;
    EXPECT_EQ(position.first, first[id].first);
    if (dy != 0) ++moved;
  }
  EXPECT_EQ(moved, 16) << "every copy falls";
  // During the bursts nothing moves.
  ASSERT_TRUE(show.WaitForMark("bursts", 60000)) << show.Log();
  // The 200 ms let the bursts begin before sampling; two samples 1.5 s apart must match while the
  // program still runs.
  Sleep(200);
  auto during = FlowerPositions(top);
  Sleep(1500);
  auto later = FlowerPositions(top);
  ASSERT_TRUE(show.Running());
  EXPECT_EQ(during, later);
  // After the bursts they resume where they stood.
  ASSERT_TRUE(show.WaitForMark("bursts done", 60000));
  ASSERT_TRUE(PressKey("Escape"));
  EXPECT_TRUE(ExitedWithZero(show.Wait(5000)));
}

// Just after showing, the window covers 1920x1080; 300 ms after the opening it is 1920x1040 at the
// same origin.
TEST_F(FastShow, WindowCoversTheScreenThenTheWorkArea) {
  ShowProcess show(RunnerPath(), 0.1, "geometry");
  ASSERT_TRUE(show.WaitForMark("window shown", 60000)) << show.Log();
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(ShowWindowRect(&x, &y, &w, &h));
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 1920, 1080}));
  ASSERT_TRUE(show.WaitForMark("opening done", 60000)) << show.Log();
  Sleep(300);
  ASSERT_TRUE(ShowWindowRect(&x, &y, &w, &h));
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 1920, 1040}));
  ASSERT_TRUE(PressKey("Escape"));
  EXPECT_TRUE(ExitedWithZero(show.Wait(5000)));
}

// The memory a capture shares with the X server (a whole screen's pixels) is
// not kept through the show: held just after each of the two captures, the
// program maps no shared segment.
TEST_F(FastShow, NoScreenSizedSharedMemoryIsKeptAfterACapture) {
  // The launch callback adds the hold variables, so the child stops at this mark until the hold
  // file exists.
  for (const char* mark : {"window shown", "opening done"}) {
    const std::string hold_file = "/tmp/gs-hold-" + std::to_string(getpid());
    // A leftover file would let the child pass the hold at once.
    unlink(hold_file.c_str());
    ShowProcess show(RunnerPath(), 0.02, std::string("hold-") + mark, {},
                     [&](std::vector<std::string> argv) {
                       ChildSpec spec;
                       spec.argv = std::move(argv);
                       spec.env.push_back({"GS_TEST_HOLD_AT", mark});
                       spec.env.push_back({"GS_TEST_HOLD_FILE", hold_file});
                       return spec;
                     });
    ASSERT_TRUE(show.started());
    ASSERT_TRUE(show.WaitForMark(mark, 60000)) << mark << "\n" << show.Log();
    // System V shared memory mappings show "/SYSV" in their line of the proc maps listing.
    std::ifstream maps("/proc/" + std::to_string(show.pid()) + "/maps");
    std::string line, shared;
    int lines = 0;
    while (std::getline(maps, line)) {
      ++lines;
      if (line.find("/SYSV") != std::string::npos) shared += line + "\n";
    }
    // Creating the hold file lets the child go on to its end.
    close(open(hold_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_GT(lines, 10) << "the program's memory map was read";
    EXPECT_EQ(shared, "") << "at " << mark;
    ASSERT_TRUE(ExitedWithZero(show.Wait(60000))) << show.Log();
    unlink(hold_file.c_str());
  }
}

}  // namespace
}  // namespace gs::test
