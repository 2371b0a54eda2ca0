// Wall-clock times: the local time zone decides when a wall time happens,
// and it is asked again every time, never remembered.
#include "greeting/armed_time.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdint>
#include <set>

namespace gs {
namespace {

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// Digits at text[at .. at+count), or -1.
int Digits(const std::string& text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysFromEpoch(int year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// What the wall clock shows at `moment`, in seconds counted like `moment`.
int64_t WallSeconds(time_t moment) {
  struct tm local {};
  localtime_r(&moment, &local);
  return static_cast<int64_t>(moment) + local.tm_gmtoff;
}

WallTimeReading Refuse(const std::string& why) {
  WallTimeReading out;
  out.problem = why;
  return out;
}

}  // namespace

WallTimeReading ReadWallTime(const std::string& text) {
  const bool with_time = text.size() == 16 && (text[10] == 'T' || text[10] == ' ');
  if (text.size() != 10 && !with_time) return Refuse("is not a date and time");
  if (text[4] != '-' || text[7] != '-' || (with_time && text[13] != ':'))
    return Refuse("is not a date and time");
  WallTime time;
  time.year = Digits(text, 0, 4);
  time.month = Digits(text, 5, 2);
  time.day = Digits(text, 8, 2);
  if (with_time) {
    time.hour = Digits(text, 11, 2);
    time.minute = Digits(text, 14, 2);
  }
  if (time.year < 0 || time.month < 0 || time.day < 0 || time.hour < 0 || time.minute < 0)
    return Refuse("is not a date and time");
  if (time.year < 1970) return Refuse("is before 1970");
  if (time.month < 1 || time.month > 12) return Refuse("has no month " + text.substr(5, 2));
  if (time.hour > 23 || time.minute > 59) return Refuse("has no time of day " + text.substr(11));
  WallTimeReading out;
  if (time.month == 2 && time.day == 29 && !LeapYear(time.year)) {
    time.day = 28;
    out.leap_day_moved = true;
  } else if (time.day < 1 || time.day > DaysInMonth(time.year, time.month)) {
    return Refuse("has no day " + text.substr(8, 2) + " in that month");
  }
  out.time = time;
  return out;
}

std::string WallTimeText(const WallTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute);
  return text;
}

time_t MomentOf(const WallTime& time) {
  tzset();  // the time zone may have changed since the last call
  const int64_t wall = DaysFromEpoch(time.year, time.month, time.day) * 86400 +
                       time.hour * 3600 + time.minute * 60;
  // Every offset from universal time in force within two days of the wall time.
  std::set<int64_t> offsets;
  for (int64_t hour = -48; hour <= 48; ++hour) {
    const auto probe = static_cast<time_t>(wall + hour * 3600);
    offsets.insert(WallSeconds(probe) - probe);
  }
  // The moments at which the clock shows exactly that time; the first of them.
  for (int64_t offset : std::set<int64_t, std::greater<>>(offsets.begin(), offsets.end())) {
    const auto moment = static_cast<time_t>(wall - offset);
    if (WallSeconds(moment) == wall) return moment;
  }
  // None: the clocks skip it. The moment they jump past it, found by halving
  // the span in which the jump lies.
  int64_t before = wall - *offsets.rbegin(), after = wall - *offsets.begin();
  while (after - before > 1) {
    const int64_t middle = before + (after - before) / 2;
    (WallSeconds(static_cast<time_t>(middle)) >= wall ? after : before) = middle;
  }
  return static_cast<time_t>(after);
}

std::string MomentForPeople(time_t moment) {
  tzset();
  struct tm local {};
  localtime_r(&moment, &local);
  char text[128];
  const size_t length = std::strftime(text, sizeof text, "%A %-d %B %Y at %H:%M %Z", &local);
  return std::string(text, length);
}

}  // namespace gs
