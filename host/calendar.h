// The calendar of Automation dates: whole days counted from day 0, 30 December 1899, in the
// proleptic Gregorian calendar, to and from the civil date. Header only, so that the platform
// layer's conversions on Linux use it as well as the code above the platform.
#pragma once

#include <cstdint>

namespace kestrow::host {

struct CivilDate {
  int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

constexpr bool IsLeapYear(int64_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of the month (1 to 12) in that year.
constexpr unsigned DaysInMonth(int64_t year, unsigned month) noexcept {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day 0 of Automation dates counted from 1 January 1970.
inline constexpr int64_t kDateEpochFromUnix = -25569;

// The Automation day of a civil date (its month 1 to 12, its day within the month).
constexpr int64_t DateDay(int64_t year, unsigned month, unsigned day) noexcept {
  // Days from 1 January 1970, through eras of 400 years that begin on 1 March.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 - kDateEpochFromUnix;
}

// The civil date of an Automation day.
constexpr CivilDate CivilFromDateDay(int64_t dateDay) noexcept {
  const int64_t z = dateDay + kDateEpochFromUnix + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{static_cast<int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

static_assert(DateDay(1899, 12, 30) == 0 && DateDay(1970, 1, 1) == 25569 && DateDay(100, 1, 1) == -657434);
static_assert(CivilFromDateDay(2958465).year == 9999 && CivilFromDateDay(2958465).day == 31);

}  // namespace kestrow::host
