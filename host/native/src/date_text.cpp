// Dates as text and text as dates, in the en-US forms, over the calendar of Automation dates.
#include "convert_internal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/calendar.h"

namespace kestrow_native {

// Converts between Automation dates, whose whole part counts days and whose fraction is the time
// of day, and en-US text. DateText rounds the time to seconds, carries a full day over to the
// date, then prints the parts the value calls for. ParseDate works in two passes: it cuts the text
// into at most 32 tokens, then matches a date part and a time part against them in that order, and
// fails unless every token is used. Both treat the fraction of a negative date as time counted
// forward within its day, so -1.25 is 6:00 AM on day -1.
HRESULT DateText(double date, std::string& out) {
  const bool nan = std::isnan(date);
  // NaN passes this check on purpose: it is shown as day 0 at midnight, with both parts printed.
  if (!nan && !(date > kDateMin && date < kDateMax)) return E_INVALIDARG;
  const double whole = nan ? 0.0 : std::trunc(date);
  const double fraction = nan ? 0.0 : std::fabs(date - whole);
  auto seconds = static_cast<int64_t>(std::floor(fraction * 86400.0 + 0.5));
  int64_t day = static_cast<int64_t>(whole);
  // Rounding can reach 24:00:00. A fraction of 0.999999 gives 86400 seconds, which becomes 0:00:00
  // of the next day; without the carry the hour would print as 24.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  const bool showDate = nan || whole != 0;
  // Tests the fraction before rounding, so 2.000001 still prints its time, as 12:00:00 AM.
  const bool showTime = nan || fraction != 0 || whole == 0;
  out.clear();
  char buf[64];
  if (showDate) {
    const kestrow::host::CivilDate civil = kestrow::host::CivilFromDateDay(day);
    std::snprintf(buf, sizeof buf, "%u/%u/%lld", civil.month, civil.day, static_cast<long long>(civil.year));
    out += buf;
  }
  if (showTime) {
    const int h = static_cast<int>(seconds / 3600);
    const int mi = static_cast<int>(seconds / 60 % 60);
    const int s = static_cast<int>(seconds % 60);
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, mi, s, h < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return S_OK;
}

HRESULT ParseDate(BSTR text, double& out) {
  if (text == nullptr) return DISP_E_TYPEMISMATCH;
  static const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
  struct Token {
    enum Kind { Number, Month, Am, Pm, Slash, Dash, Colon, Comma } kind;
    int64_t value;
    // The length as typed, leading zeros included; it tells a year from a month or day and "29"
    // from "0029".
    int digits;
  };
  Token tokens[32];
  int count = 0;
  const OLECHAR* p = text;
  const OLECHAR* end = TextEnd(text);
  while (p < end) {
    const OLECHAR c = *p;
    if (IsSpace(c)) {
      ++p;
      continue;
    }
    if (count == 32) return DISP_E_TYPEMISMATCH;
    Token& t = tokens[count++];
    t.value = 0;
    t.digits = 0;
    if (c >= '0' && c <= '9') {
      t.kind = Token::Number;
      while (p < end && *p >= '0' && *p <= '9') {
        // Stops adding digits once the value reaches a million, so a long run of digits cannot
        // overflow and still fails the range checks below.
        if (t.value < 1000000) t.value = t.value * 10 + (*p - '0');
        ++t.digits;
        ++p;
      }
    } else if ((Lower(c) >= 'a' && Lower(c) <= 'z')) {
      std::string word;
      while (p < end && Lower(*p) >= 'a' && Lower(*p) <= 'z' && word.size() < 16)
        word += static_cast<char>(Lower(*p++));
      if (p < end && Lower(*p) >= 'a' && Lower(*p) <= 'z') return DISP_E_TYPEMISMATCH;
      // Takes the point of an abbreviation such as "Jan." here, or it would become a Colon token
      // and break the match.
      if (p < end && *p == '.') ++p;
      if (word == "am" || word == "a") {
        t.kind = Token::Am;
      } else if (word == "pm" || word == "p") {
        t.kind = Token::Pm;
      } else {
        int month = 0;
        for (int i = 0; i < 12 && month == 0; ++i) {
          const std::string name = kMonths[i];
          // Three letters are enough to tell the months apart, so "sep" and "sept" both give 9,
          // while "ma" matches nothing.
          if (word == name || (word.size() >= 3 && name.compare(0, word.size(), word) == 0)) month = i + 1;
        }
        if (month == 0) return DISP_E_TYPEMISMATCH;
        t.kind = Token::Month;
        t.value = month;
      }
    } else if (c == '/') {
      t.kind = Token::Slash;
      ++p;
    } else if (c == '-') {
      t.kind = Token::Dash;
      ++p;
    } else if (c == ':' || c == '.') {
      // "1.5" reads as 1:05, as the en-US time reader takes a point for a time separator.
      t.kind = Token::Colon;
      ++p;
    } else if (c == ',') {
      t.kind = Token::Comma;
      ++p;
    } else {
      return DISP_E_TYPEMISMATCH;
    }
  }
  if (count == 0) return DISP_E_TYPEMISMATCH;

  int i = 0;
  auto is = [&](int at, Token::Kind k) { return at < count && tokens[at].kind == k; };
  auto fullYear = [](const Token& t) {
    // Goes by digits typed, not by value: "29" gives 2029 and "30" gives 1930, but "0029" stays 29
    // and is refused as a year below 100.
    if (t.digits <= 2) return t.value < 30 ? t.value + 2000 : t.value + 1900;
    return t.value;
  };
  bool haveDate = false;
  int64_t year = 0, month = 0, day = 0;
  // Date part.
  if (is(0, Token::Number) && (is(1, Token::Slash) || is(1, Token::Dash)) && is(2, Token::Number)) {
    const Token::Kind sep = tokens[1].kind;
    // Both separators must be the same, so "1/31-2000" is refused.
    if (!(is(3, sep) && is(4, Token::Number))) return DISP_E_TYPEMISMATCH;
    // Three or more digits in front mean year, month, day; otherwise the order is month, day,
    // year.
    if (tokens[0].digits >= 3) {
      year = tokens[0].value;
      month = tokens[2].value;
      day = tokens[4].value;
    } else {
      month = tokens[0].value;
      day = tokens[2].value;
      year = fullYear(tokens[4]);
    }
    i = 5;
    haveDate = true;
  } else if (is(0, Token::Month) && is(1, Token::Number)) {
    month = tokens[0].value;
    day = tokens[1].value;
    i = 2;
    if (is(i, Token::Comma)) ++i;
    if (!is(i, Token::Number)) return DISP_E_TYPEMISMATCH;
    year = fullYear(tokens[i++]);
    haveDate = true;
  } else if (is(0, Token::Number) && is(1, Token::Month) && is(2, Token::Number)) {
    day = tokens[0].value;
    month = tokens[1].value;
    year = fullYear(tokens[2]);
    i = 3;
    haveDate = true;
  }
  if (haveDate && is(i, Token::Comma)) ++i;
  // Time part.
  bool haveTime = false;
  int64_t hour = 0, minute = 0, second = 0;
  // A number counts as an hour only with a separator or an AM/PM mark after it; a lone number
  // stays unused and fails the final count.
  if (is(i, Token::Number) && (is(i + 1, Token::Colon) || is(i + 1, Token::Am) || is(i + 1, Token::Pm))) {
    hour = tokens[i++].value;
    if (is(i, Token::Colon)) {
      ++i;
      if (!is(i, Token::Number)) return DISP_E_TYPEMISMATCH;
      minute = tokens[i++].value;
      if (is(i, Token::Colon)) {
        ++i;
        if (!is(i, Token::Number)) return DISP_E_TYPEMISMATCH;
        second = tokens[i++].value;
      }
    }
    if (is(i, Token::Am) || is(i, Token::Pm)) {
      if (hour < 1 || hour > 12) return DISP_E_TYPEMISMATCH;
      // The remainder turns 12 into 0 first: 12 AM gives 0, 12 PM gives 12 and 6 PM gives 18.
      hour = hour % 12 + (tokens[i].kind == Token::Pm ? 12 : 0);
      ++i;
    }
    if (hour > 23 || minute > 59 || second > 59) return DISP_E_TYPEMISMATCH;
    haveTime = true;
  }
  if (i != count || (!haveDate && !haveTime)) return DISP_E_TYPEMISMATCH;
  double result = 0;
  if (haveDate) {
    // Must come before the casts to unsigned and the DaysInMonth call, which rely on a month from
    // 1 to 12.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return DISP_E_TYPEMISMATCH;
    if (day > kestrow::host::DaysInMonth(year, static_cast<unsigned>(month))) return DISP_E_TYPEMISMATCH;
    result =
        static_cast<double>(kestrow::host::DateDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
  }
  const double fraction = static_cast<double>(hour * 3600 + minute * 60 + second) / 86400.0;
  // Before day 0 the time is subtracted, to match how DateText reads it: day -1 at 6:00 is -1 -
  // 0.25 = -1.25.
  out = result < 0 ? result - fraction : result + fraction;
  return S_OK;
}

}  // namespace kestrow_native
