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
  // (3/5/2024 in en_US, 5.3.2024 in de_DE); text that is no date gives no date. The time part
  // "H:M[:S]" after the date, when present, fills the time. Writing: the same forms back.
  static DateTime FromText(const std::string& text, const Locale& locale);
  std::string DateText(const Locale& locale) const;
  std::string TimeText() const;
  std::string TimeStampText(const Locale& locale) const;

  // Days since 0001-01-01 counted from 1, as FileMaker numbers dates; and back.
  int64 DayNumber() const;
  static DateTime FromDayNumber(int64 days);
};

}  // namespace fmx
