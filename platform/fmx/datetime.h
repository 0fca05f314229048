// A FileMaker date, time or timestamp value.
#pragma once

#include <string>

#include "platform/fmx/types.h"

namespace fmx {

class Locale;

struct DateTime {
  int year = 0;  // 0 with month 0 and day 0 means "no date"
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool HasDate() const { return year != 0 || month != 0 || day != 0; }
  bool operator==(const DateTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
  }

  // FileMaker's conversions. Reading: the date part of a text in the order of the locale
  // (3/5/2024 in en_US, 5.3.2024 in de_DE; 2024-03-05 in every locale; a one- or two-digit year lies in
  // 1930..2029); text that is no date gives no date. The time part "H:M[:S][ AM|PM]" after the date, or
  // alone, fills the time. Anything else in the text gives the empty DateTime. Writing: the same forms back
  // (DateText and TimeStampText give "" when there is no date).
  static DateTime FromText(const std::string& text, const Locale& locale);
  std::string DateText(const Locale& locale) const;
  std::string TimeText() const;
  std::string TimeStampText(const Locale& locale) const;

  // Days since 0001-01-01 counted from 1, as FileMaker numbers dates (0 for no date); and back, where a
  // day number outside 1 .. 9999-12-31 gives the empty DateTime.
  int64 DayNumber() const;
  static DateTime FromDayNumber(int64 days);
  // FileMaker's number of a timestamp: seconds since 0001-01-01 00:00:00; without a date, the seconds
  // since midnight (the number of a time). FromSecondsNumber reads the timestamp form; a negative or
  // too large number gives the empty DateTime.
  int64 SecondsNumber() const;
  static DateTime FromSecondsNumber(int64 seconds);
};

}  // namespace fmx
