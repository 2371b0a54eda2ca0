// The moments greetings are armed for: local wall-clock times, read from the
// command line, turned into a moment of the current time zone each time they
// are needed (so a change of time zone or of summer time moves the moment
// with the clock on the wall), and told to people.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace gs {

// A local date and time to the minute, as the wall clock shows it.
struct WallTime {
  int year = 0;    // 1970 to 9999
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to the month's length
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59

  bool operator==(const WallTime&) const = default;
};

// The forms --on accepts, for messages.
inline constexpr const char* kWallTimeForms =
    "YYYY-MM-DD (the start of that day), YYYY-MM-DDTHH:MM or \"YYYY-MM-DD HH:MM\" (24-hour clock)";

struct WallTimeReading {
  std::optional<WallTime> time;
  std::string problem;  // why the text is no date and time (set when `time` is not)
  // The text named 29 February of a year without one: `time` is 28 February.
  bool leap_day_moved = false;
};

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD HH:MM". 29 February
// of a year that has none becomes 28 February; any other day the month does
// not have is refused.
WallTimeReading ReadWallTime(const std::string& text);

// The same as text, "YYYY-MM-DDTHH:MM".
std::string WallTimeText(const WallTime& time);

// The moment, in the current time zone (TZ or the system's), when the wall
// clock first shows `time` or later: the time itself when it exists; where
// summer time begins and skips it, the moment the clocks jump (the first
// minute after the gap); where summer time ends and the hour repeats, its
// first occurrence.
time_t MomentOf(const WallTime& time);

// The moment for people, in local time: "Friday 25 December 2026 at 09:00 CET".
std::string MomentForPeople(time_t moment);

}  // namespace gs
