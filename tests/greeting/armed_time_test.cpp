// The date rules of armed greetings: what --on accepts, how a wall-clock
// time becomes a moment in a time zone (summer time's gaps and repeated
// hours included), and 29 February in a year without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "greeting/armed_time.h"

namespace gs {
namespace {

// Sets TZ for one case and restores it afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

time_t Utc(int year, int month, int day, int hour, int minute) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return timegm(&t);
}

struct ReadCase {
  const char* text;
  bool ok;
  WallTime expected;
  bool leap_day_moved;
};

TEST(ArmedTime, ReadsTheAcceptedFormsAndRefusesTheRest) {
  const ReadCase cases[] = {
      {"2026-12-25", true, {2026, 12, 25, 0, 0}, false},
      {"2026-12-25T09:30", true, {2026, 12, 25, 9, 30}, false},
      {"2026-12-25 23:59", true, {2026, 12, 25, 23, 59}, false},
      {"2028-02-29T08:00", true, {2028, 2, 29, 8, 0}, false},
      {"2000-02-29", true, {2000, 2, 29, 0, 0}, false},
      // 29 February of a year without one is 28 February.
      {"2027-02-29T10:00", true, {2027, 2, 28, 10, 0}, true},
      {"2100-02-29", true, {2100, 2, 28, 0, 0}, true},
      {"", false, {}, false},
      {"2026-12-5", false, {}, false},
      {"2026/12/25", false, {}, false},
      {"25-12-2026", false, {}, false},
      {"2026-12-25T9:30", false, {}, false},
      {"2026-12-25t09:30", false, {}, false},
      {"2026-12-25T09:30:00", false, {}, false},
      {"2026-12-25T24:00", false, {}, false},
      {"2026-12-25T09:60", false, {}, false},
      {"2026-12-25T-9:30", false, {}, false},
      {"2026-13-01", false, {}, false},
      {"2026-00-10", false, {}, false},
      {"2026-04-31", false, {}, false},
      {"2028-02-30", false, {}, false},
      {"2026-12-00", false, {}, false},
      {"1969-12-31", false, {}, false},
      {"+026-12-25", false, {}, false},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    const WallTimeReading reading = ReadWallTime(c.text);
    ASSERT_EQ(reading.time.has_value(), c.ok) << reading.problem;
    if (!c.ok) {
      EXPECT_FALSE(reading.problem.empty());
      continue;
    }
    EXPECT_EQ(*reading.time, c.expected);
    EXPECT_EQ(reading.leap_day_moved, c.leap_day_moved);
    if (!c.leap_day_moved && std::string(c.text).size() == 16 && c.text[10] == 'T') {
      EXPECT_EQ(WallTimeText(*reading.time), c.text);
    }
  }
}

struct MomentCase {
  const char* zone;
  WallTime wall;
  time_t expected;  // universal time
};

TEST(ArmedTime, WallTimesBecomeMomentsOfTheTimeZone) {
  const MomentCase cases[] = {
      {"UTC", {2026, 12, 25, 9, 0}, Utc(2026, 12, 25, 9, 0)},
      {"Europe/Berlin", {2026, 12, 25, 9, 0}, Utc(2026, 12, 25, 8, 0)},
      {"Asia/Tokyo", {2026, 12, 25, 9, 0}, Utc(2026, 12, 25, 0, 0)},
      {"America/New_York", {2026, 7, 4, 9, 0}, Utc(2026, 7, 4, 13, 0)},
      // Summer time begins and skips the hour: the moment the clocks jump,
      // which the clock then shows as the first minute after the gap.
      {"Europe/Berlin", {2027, 3, 28, 2, 30}, Utc(2027, 3, 28, 1, 0)},
      {"Europe/Berlin", {2027, 3, 28, 2, 0}, Utc(2027, 3, 28, 1, 0)},
      {"Europe/Berlin", {2027, 3, 28, 3, 0}, Utc(2027, 3, 28, 1, 0)},
      {"America/New_York", {2027, 3, 14, 2, 30}, Utc(2027, 3, 14, 7, 0)},
      {"Australia/Lord_Howe", {2026, 10, 4, 2, 15}, Utc(2026, 10, 3, 15, 30)},
      // A whole day left out when Samoa crossed the date line.
      {"Pacific/Apia", {2011, 12, 30, 12, 0}, Utc(2011, 12, 30, 10, 0)},
      // Summer time ends and the hour comes twice: its first occurrence.
      {"Europe/Berlin", {2026, 10, 25, 2, 30}, Utc(2026, 10, 25, 0, 30)},
      {"America/New_York", {2026, 11, 1, 1, 30}, Utc(2026, 11, 1, 5, 30)},
      // Just outside the repeated hour there is one moment only.
      {"Europe/Berlin", {2026, 10, 25, 3, 0}, Utc(2026, 10, 25, 2, 0)},
  };
  for (const MomentCase& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + WallTimeText(c.wall));
    TimeZone zone(c.zone);
    EXPECT_EQ(MomentOf(c.wall), c.expected);
  }
}

TEST(ArmedTime, MomentsAreToldInLocalTime) {
  {
    TimeZone zone("Europe/Berlin");
    EXPECT_EQ(MomentForPeople(Utc(2026, 12, 25, 8, 0)), "Friday 25 December 2026 at 09:00 CET");
    // The gap's moment shows as the time after it.
    EXPECT_EQ(MomentForPeople(MomentOf({2027, 3, 28, 2, 30})),
              "Sunday 28 March 2027 at 03:00 CEST");
  }
  TimeZone zone("America/New_York");
  EXPECT_EQ(MomentForPeople(Utc(2026, 12, 25, 8, 0)), "Friday 25 December 2026 at 03:00 EST");
}

}  // namespace
}  // namespace gs
