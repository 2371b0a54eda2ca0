// Program time moved by a driver, as the recorder moves it: the driver's
// stops are served as time leaves them, so what the main thread did at a
// stop's moment is there when the stop is served. Its own executable: once
// driven, the process's clock stays driven.
#include "core/driven_clock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/threads.h"

namespace gs {
namespace {

// Stops every 100 ms; notes the program's state at each.
class EveryTenth : public ClockDriver {
 public:
  explicit EveryTenth(const int* state) : state_(state) {}
  int64_t NextStopUs(int64_t now_us) override { return (now_us / 100'000 + 1) * 100'000; }
  void AtStop(int64_t now_us) override { seen.push_back({now_us, *state_}); }
  std::vector<std::pair<int64_t, int>> seen;

 private:
  const int* state_;
};

TEST(DrivenClockTest, StopsSeeEverythingDoneAtTheirMoment) {
  int state = 0;
  EveryTenth driver(&state);
  DriveClock(&driver);
  ASSERT_TRUE(ClockIsDriven());
  EXPECT_EQ(ProgramTimeUs(), 0);
  state = 1;  // at 0
  Delay(150);
  EXPECT_EQ(ProgramTimeUs(), 150'000);
  state = 2;  // at 150, between stops
  Delay(50);
  state = 3;  // at 200, a stop that time has reached but not left
  EXPECT_EQ(driver.seen, (std::vector<std::pair<int64_t, int>>{{0, 1}, {100'000, 1}}));
  Delay(100);
  state = 4;  // at 300
  EXPECT_EQ(driver.seen,
            (std::vector<std::pair<int64_t, int>>{{0, 1}, {100'000, 1}, {200'000, 3}}));
  EXPECT_EQ(DrivenTimeUs(), 300'000);
  EXPECT_EQ(NextDriverStopUs(), 400'000);
}

}  // namespace
}  // namespace gs
