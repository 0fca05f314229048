/*
 * Converts between milliseconds since 1970 and ISO 8601 text, and finds the UTC offset that holds
 * at an instant or at a wall-clock time. Formatting goes from the instant to its offset, then
 * through civil_from_days to local fields; parsing goes the other way, through days_from_civil to
 * a local time from which the offset is subtracted. Offsets are minutes and times are
 * milliseconds, hence the factor 60000 wherever they meet. The one value that changes is the
 * clock's atomic offset, which now_ms adds to the system time.
 */
#include "tools/qbo-emulator/src/clock.h"

#include <chrono>
#include <cstdio>

namespace qbo_emulator {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the shifted year. 1970-01-01 becomes year 1969 with doy 306 and doe 135080; with era 4 that
  // sums to 719468, so the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

int64_t floor_div(int64_t a, int64_t b) {
  // Integer division truncates toward zero, so an inexact negative quotient is lowered by one: -1
  // ms falls on day -1 (1969-12-31), not on day 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

bool digits(const std::string& s, size_t pos, size_t count, int* out) {
  // Checked before any character is read, so the loop stays inside the string. On failure *out is
  // left as it was.
  if (pos + count > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

constexpr int64_t kHourMs = 3600000;
constexpr int kPacificStandard = -480;
constexpr int kPacificDaylight = -420;

// Days since 1970 of the `nth` Sunday (1-based) of `month` in `year`.
int64_t nth_sunday(int year, unsigned month, int nth) {
  int64_t first = days_from_civil(year, month, 1);
  // Adding 11 rather than 4 keeps the sum positive for days before 1970, where first % 7 can be as
  // low as -6.
  int64_t weekday = ((first % 7) + 11) % 7;  // 1970-01-01 was a Thursday; 0 is Sunday
  // March 2025 begins on a Saturday (6), so the first Sunday is 1 day on and the second falls on
  // the 9th.
  return first + (7 - weekday) % 7 + 7 * (nth - 1);
}

// The UTC instants at which daylight saving begins (02:00 standard time) and ends (02:00 daylight time).
void daylight_span(int year, int64_t* begins_ms, int64_t* ends_ms) {
  *begins_ms = nth_sunday(year, 3, 2) * 86400000 + 2 * kHourMs - kPacificStandard * 60000LL;
  *ends_ms = nth_sunday(year, 11, 1) * 86400000 + 2 * kHourMs - kPacificDaylight * 60000LL;
}

int year_of(int64_t ms) {
  int y, m, d;
  // This is the UTC year, which runs ahead of the Pacific one for some hours at New Year. Both
  // years give standard time there, so offset_at is unaffected.
  civil_from_days(floor_div(ms, 86400000), &y, &m, &d);
  return y;
}

}  // namespace

int Zone::offset_at(int64_t utc_ms) const {
  if (fixed_) return minutes_;
  int64_t begins, ends;
  daylight_span(year_of(utc_ms), &begins, &ends);
  return utc_ms >= begins && utc_ms < ends ? kPacificDaylight : kPacificStandard;
}

int Zone::offset_of_local(int64_t local_ms) const {
  if (fixed_) return minutes_;
  // Read as daylight time first: that covers the repeated hour; a time that is not daylight time so read is
  // standard time.
  int64_t as_daylight = local_ms - kPacificDaylight * 60000LL;
  // On 2025-03-09 the skipped 02:30 reads as 09:30 UTC, before the 10:00 start, so it is standard
  // time. On 2025-11-02 the repeated 01:30 reads as 08:30 UTC, before the 09:00 end, so it is
  // daylight time.
  return offset_at(as_daylight) == kPacificDaylight ? kPacificDaylight : kPacificStandard;
}

int64_t Clock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + offset_ms_.load();
}

std::string Clock::format(int64_t ms, bool with_millis) const {
  int offset = zone_.offset_at(ms);
  int64_t local = ms + static_cast<int64_t>(offset) * 60000;
  int64_t days = floor_div(local, 86400000);
  // Because the day was floored, this stays within 0 to 86399999 even before 1970.
  int64_t in_day = local - days * 86400000;
  int y, m, d;
  civil_from_days(days, &y, &m, &d);
  int sec = static_cast<int>(in_day / 1000), millis = static_cast<int>(in_day % 1000);
  // The sign is printed on its own, so hours and minutes come from the absolute value: -480 gives
  // "-08:00".
  int zone = offset < 0 ? -offset : offset;
  char buffer[64];
  if (with_millis) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", y, m, d, sec / 3600,
                  sec / 60 % 60, sec % 60, millis, offset < 0 ? '-' : '+', zone / 60, zone % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", y, m, d, sec / 3600,
                  sec / 60 % 60, sec % 60, offset < 0 ? '-' : '+', zone / 60, zone % 60);
  }
  return buffer;
}

std::string Clock::format_date(int64_t ms) const {
  return format(ms).substr(0, 10);
}

bool parse_iso_time(const std::string& s, const Zone& default_zone, int64_t* ms) {
  int y, mo, d, h = 0, mi = 0, sec = 0, frac_ms = 0;
  if (!digits(s, 0, 4, &y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, &mo) || s[7] != '-' ||
      !digits(s, 8, 2, &d))
    return false;
  static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested first because it indexes the table.
  if (mo < 1 || mo > 12 || d < 1 || d > kDaysInMonth[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
  size_t pos = 10;
  bool zoned = false;
  int zone = 0;
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != ' ') return false;
    if (!digits(s, pos + 1, 2, &h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, &mi))
      return false;
    pos += 6;
    if (pos < s.size() && s[pos] == ':') {
      if (!digits(s, pos + 1, 2, &sec)) return false;
      pos += 3;
      if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // The weights run 100, 10, 1 and then 0, so digits past the third are consumed but add
        // nothing: ".1239" gives 123 ms.
        int scale = 100;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          frac_ms += (s[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
      }
    }
    if (pos < s.size()) {
      zoned = true;
      if (s[pos] == 'Z' && pos + 1 == s.size()) {
        zone = 0;
      } else if (s[pos] == '+' || s[pos] == '-') {
        int zh, zm;
        size_t after = pos + 1;
        if (!digits(s, after, 2, &zh)) return false;
        after += 2;
        if (after < s.size() && s[after] == ':') ++after;
        if (!digits(s, after, 2, &zm) || after + 2 != s.size()) return false;
        zone = (zh * 60 + zm) * (s[pos] == '-' ? -1 : 1);
      } else {
        return false;
      }
    }
    // A second of 60 is accepted and carries over: 23:59:60 becomes midnight of the next day.
    if (h > 23 || mi > 59 || sec > 60) return false;
  }
  int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  int64_t local = (days * 86400 + h * 3600 + mi * 60 + sec) * 1000 + frac_ms;
  // The default zone needs the complete local time, since its offset depends on the date. A bare
  // "2025-01-15" is midnight there, 08:00 UTC for Pacific.
  if (!zoned) zone = default_zone.offset_of_local(local);
  *ms = local - static_cast<int64_t>(zone) * 60000;
  return true;
}

}  // namespace qbo_emulator
