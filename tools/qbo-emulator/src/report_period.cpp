/*
 * Turns a named span such as "last month" into its first and last day around a given today, and
 * checks dates written "YYYY-MM-DD". Month and year spans are built from the calendar parts of
 * today, while day and week spans step through milliseconds in whole days. The current date comes
 * from the caller, so the result depends on the arguments alone.
 */
#include "tools/qbo-emulator/src/report_period.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/clock.h"

namespace qbo_emulator {

namespace {

constexpr int64_t kDayMs = 86400000;

struct Date {
  int year, month, day;
};

Date date_of(const std::string& text) {
  return {std::atoi(text.substr(0, 4).c_str()), std::atoi(text.substr(5, 2).c_str()),
          std::atoi(text.substr(8, 2).c_str())};
}

std::string text_of(const Date& date) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

// `month` must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000 but 28
// in 1900.
int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// `text` moved by `days` days.
std::string add_days(const std::string& text, int days) {
  int64_t ms = 0;
  parse_iso_time(text, Zone(0), &ms);
  return Clock(Zone(0)).format_date(ms + days * kDayMs);
}

// 0 for Sunday.
int weekday(const std::string& text) {
  int64_t ms = 0;
  parse_iso_time(text, Zone(0), &ms);
  int64_t days = ms / kDayMs;  // 1970-01-01 was a Thursday
  // Day 0 gives 11 % 7 = 4, Thursday. Adding 11 rather than 4 keeps the sum positive for days
  // before 1970, where days % 7 can be as low as -6.
  return static_cast<int>(((days % 7) + 11) % 7);
}

}  // namespace

bool is_report_date(const std::string& text) {
  int64_t ms;
  return text.size() == 10 && parse_iso_time(text, Zone(0), &ms);
}

// On false `*period` is left untouched. The macro is stored in lower case.
bool macro_period(const std::string& macro, const std::string& today, ReportPeriod* period) {
  std::string m = ToLowerAscii(macro);
  Date now = date_of(today);
  std::string start, end;
  if (m == "today") {
    start = end = today;
  } else if (m == "yesterday") {
    start = end = add_days(today, -1);
  } else if (m == "this week" || m == "this week-to-date") {
    // For Wednesday 2024-05-15 the weekday is 3, so the week runs from 2024-05-12 to 2024-05-18.
    start = add_days(today, -weekday(today));
    end = m == "this week" ? add_days(start, 6) : today;
  } else if (m == "last week") {
    start = add_days(today, -weekday(today) - 7);
    end = add_days(start, 6);
  } else if (m == "this month" || m == "this month-to-date") {
    start = text_of({now.year, now.month, 1});
    end = m == "this month" ? text_of({now.year, now.month, days_in_month(now.year, now.month)}) : today;
  } else if (m == "last month") {
    // January steps back to December of the year before: 2024-01-20 gives 2023-12-01 to
    // 2023-12-31.
    int year = now.month == 1 ? now.year - 1 : now.year, month = now.month == 1 ? 12 : now.month - 1;
    start = text_of({year, month, 1});
    end = text_of({year, month, days_in_month(year, month)});
  } else if (m == "this year" || m == "this calendar year" || m == "this fiscal year") {
    start = text_of({now.year, 1, 1});
    end = text_of({now.year, 12, 31});
  } else if (m == "this year-to-date" || m == "this calendar year-to-date" ||
             m == "this fiscal year-to-date") {
    start = text_of({now.year, 1, 1});
    end = today;
  } else if (m == "last year" || m == "last calendar year" || m == "last fiscal year") {
    start = text_of({now.year - 1, 1, 1});
    end = text_of({now.year - 1, 12, 31});
  } else {
    return false;
  }
  *period = ReportPeriod{start, end, m};
  return true;
}

}  // namespace qbo_emulator
