/*
 * Turns text, day counts and second counts into calendar values and back. Reading runs a scanner
 * over the text, first for a date and then for a time, and gives the empty value unless the whole
 * text is used up. The numeric conversions rest on one day count of the proleptic Gregorian
 * calendar, with 0001-01-01 as day 1 and its midnight as second 0.
 */
#include "platform/fmx/datetime.h"

#include <cctype>
#include <cstdio>

#include "platform/fmx/locale.h"
#include "platform/text/ascii.h"

namespace fmx {
namespace {

constexpr int kMaxYear = 9999;
constexpr int64 kSecondsPerDay = 86400;

bool IsLeap(int64 y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int64 y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidDate(int y, int m, int d) {
  // The month is checked before DaysInMonth runs, because that function indexes its table with it.
  return y >= 1 && y <= kMaxYear && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64 DaysFromCivil(int64 y, int64 m, int64 d) {
  // Years are counted from March so that the leap day comes last; January and February belong to
  // the year before.
  y -= m <= 2;
  int64 era = (y >= 0 ? y : y - 399) / 400;
  int64 yoe = y - era * 400;
  // The first term is the days before the month in a March-based year: March 0, April 31, May 61.
  int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A cycle of 400 years has 146097 days; 719468 moves day 0 from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// Reads the text piece by piece; every Read* answers false and leaves the position alone on a mismatch.
class Scanner {
 public:
  explicit Scanner(const std::string& text) : s_(text) {}

  void SkipSpace() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  bool AtEnd() const { return p_ >= s_.size(); }
  size_t position() const { return p_; }
  void Rewind(size_t p) { p_ = p; }

  // Up to nine digits (no sign); `digits` receives how many were read.
  bool ReadNumber(int* value, int* digits) {
    size_t start = p_;
    int v = 0;
    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])) && p_ - start < 9) {
      v = v * 10 + (s_[p_] - '0');
      ++p_;
    }
    // Nine digits fit an int. A tenth makes the whole number fail instead of being left for the
    // next read.
    if (p_ == start || (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_])))) {
      p_ = start;
      return false;
    }
    *value = v;
    *digits = static_cast<int>(p_ - start);
    return true;
  }
  bool ReadOneOf(const char* set, char* which) {
    if (p_ >= s_.size()) return false;
    for (const char* c = set; *c; ++c) {
      if (s_[p_] == *c) {
        *which = *c;
        ++p_;
        return true;
      }
    }
    return false;
  }
  bool ReadChar(char c) {
    char which;
    char set[2] = {c, '\0'};
    return ReadOneOf(set, &which);
  }
  // "AM" or "PM" in any case; answers 'A' or 'P'.
  bool ReadMeridiem(char* which) {
    if (p_ + 1 >= s_.size()) return false;
    char a = ToUpperAsciiChar(s_[p_]);
    char m = ToUpperAsciiChar(s_[p_ + 1]);
    if ((a != 'A' && a != 'P') || m != 'M') return false;
    p_ += 2;
    *which = a;
    return true;
  }

 private:
  const std::string& s_;
  size_t p_ = 0;
};

// A two-digit year lies in 1930..2029; longer years are taken as written.
int ExpandYear(int year, int digits) {
  if (digits > 2) return year;
  return year < 30 ? 2000 + year : 1900 + year;
}

bool ReadDate(Scanner* in, const Locale& locale, DateTime* out) {
  size_t start = in->position();
  int a, b, c, da, db, dc;
  char s1, s2;
  // Both separators must match, so "3/5-2024" is no date. The rewind lets FromText try the same
  // characters as a time, as for "14:30".
  if (!in->ReadNumber(&a, &da) || !in->ReadOneOf("/.-", &s1) || !in->ReadNumber(&b, &db) ||
      !in->ReadOneOf("/.-", &s2) || !in->ReadNumber(&c, &dc) || s1 != s2) {
    in->Rewind(start);
    return false;
  }
  int year, month, day;
  if (da >= 3) {  // 2024-03-05: year first in every locale
    year = a, month = b, day = c;
  } else if (locale.DayFirst()) {
    day = a, month = b, year = ExpandYear(c, dc);
  } else {
    month = a, day = b, year = ExpandYear(c, dc);
  }
  if (!ValidDate(year, month, day)) {
    in->Rewind(start);
    return false;
  }
  out->year = year, out->month = month, out->day = day;
  return true;
}

bool ReadTime(Scanner* in, DateTime* out) {
  int h, m, s = 0, digits;
  // A failure here does not rewind; FromText then gives up the whole value.
  if (!in->ReadNumber(&h, &digits) || !in->ReadChar(':') || !in->ReadNumber(&m, &digits)) return false;
  if (in->ReadChar(':')) {
    if (!in->ReadNumber(&s, &digits)) return false;
    if (in->ReadChar('.')) {
      int fraction;
      if (!in->ReadNumber(&fraction, &digits)) return false;  // fractions of a second are dropped
    }
  }
  in->SkipSpace();
  char meridiem;
  if (in->ReadMeridiem(&meridiem)) {
    if (h < 1 || h > 12) return false;
    // 12 counts as 0 before the half day is added: 12 AM gives 0, 12 PM gives 12 and 3 PM gives
    // 15.
    h = (h % 12) + (meridiem == 'P' ? 12 : 0);
  }
  if (h > 23 || m > 59 || s > 59) return false;
  out->hour = h, out->minute = m, out->second = s;
  return true;
}

}  // namespace

DateTime DateTime::FromText(const std::string& text, const Locale& locale) {
  Scanner in(text);
  DateTime value;
  in.SkipSpace();
  bool hasDate = ReadDate(&in, locale, &value);
  if (hasDate) in.SkipSpace();
  // A date alone or an empty text needs no time. An impossible date such as 2/30/2024 also ends
  // here, since ReadTime stops at its first separator.
  if (!in.AtEnd() && !ReadTime(&in, &value)) return DateTime();
  in.SkipSpace();
  if (!in.AtEnd()) return DateTime();
  return value;
}

std::string DateTime::DateText(const Locale& locale) const {
  if (!HasDate()) return "";
  // Both forms pad the year to four digits, so year 24 is written 0024 and is not read back as
  // 2024.
  char sep = locale.DateSeparator();
  char buffer[64];
  if (locale.DayFirst()) {
    std::snprintf(buffer, sizeof buffer, "%d%c%d%c%04d", day, sep, month, sep, year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%d%c%d%c%04d", month, sep, day, sep, year);
  }
  return buffer;
}

std::string DateTime::TimeText() const {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", hour, minute, second);
  return buffer;
}

std::string DateTime::TimeStampText(const Locale& locale) const {
  if (!HasDate()) return "";
  return DateText(locale) + " " + TimeText();
}

int64 DateTime::DayNumber() const {
  if (!HasDate()) return 0;
  return DaysFromCivil(year, month, day) - DaysFromCivil(1, 1, 1) + 1;
}

DateTime DateTime::FromDayNumber(int64 days) {
  DateTime out;
  if (days < 1 || days > DateTime{kMaxYear, 12, 31}.DayNumber()) return out;
  // Days since 0000-03-01, the start of a March-based cycle: day 1 becomes 306.
  int64 z = days - 1 + DaysFromCivil(1, 1, 1) + 719468;
  int64 era = (z >= 0 ? z : z - 146096) / 146097;
  int64 doe = z - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year of the cycle. The last term
  // serves the final day of the cycle: 146096 becomes 145999, which gives 399, where without it
  // the result would be 400.
  int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64 mp = (5 * doy + 2) / 153;
  int64 d = doy - (153 * mp + 2) / 5 + 1;
  int64 m = mp < 10 ? mp + 3 : mp - 9;
  // January and February move back to the following calendar year: day 1 has yoe 0 and m 1, which
  // gives year 1.
  out.year = static_cast<int>(yoe + era * 400 + (m <= 2));
  out.month = static_cast<int>(m);
  out.day = static_cast<int>(d);
  return out;
}

int64 DateTime::SecondsNumber() const {
  int64 seconds = int64{hour} * 3600 + int64{minute} * 60 + second;
  if (!HasDate()) return seconds;
  return (DayNumber() - 1) * kSecondsPerDay + seconds;
}

DateTime DateTime::FromSecondsNumber(int64 seconds) {
  DateTime out;
  if (seconds < 0) return out;
  int64 rest = seconds % kSecondsPerDay;
  // For example, 90061 is one full day and 3661 seconds, which gives 0001-01-02 1:01:01.
  out = FromDayNumber(seconds / kSecondsPerDay + 1);
  // Without this check a number past the end of 9999 would come back as a bare time.
  if (!out.HasDate()) return DateTime();
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  return out;
}

}  // namespace fmx
