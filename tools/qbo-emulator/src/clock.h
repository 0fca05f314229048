// The emulator's clock: real time plus an offset that tests move forward, shown in the company's time zone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qbo_emulator {

// The zone times are written and read in: a fixed offset from UTC in minutes, or the companies' own zone,
// America/Los_Angeles (-08:00, and -07:00 from the second Sunday of March to the first Sunday of November).
class Zone {
 public:
  Zone(int fixed_minutes) : fixed_(true), minutes_(fixed_minutes) {}  // NOLINT: an offset is a zone
  static Zone Pacific() { return Zone(); }

  // The offset in force at the instant `utc_ms`.
  int offset_at(int64_t utc_ms) const;
  // The offset of a wall-clock time (milliseconds since 1970 as if it were UTC). A time that the change to
  // daylight saving skips is read with the standard offset, one repeated by the change back with daylight
  // saving's.
  int offset_of_local(int64_t local_ms) const;

 private:
  Zone() : fixed_(false), minutes_(0) {}
  bool fixed_;
  int minutes_;
};

class Clock {
 public:
  explicit Clock(Zone zone = Zone::Pacific()) : zone_(zone) {}

  // Milliseconds since 1970 as the emulator sees them. Thread-safe.
  int64_t now_ms() const;
  void advance(int64_t ms) { offset_ms_ += ms; }
  void reset() { offset_ms_ = 0; }

  // "2020-09-29T06:33:46-07:00", or with milliseconds "2020-09-29T06:33:46.123-07:00", in the clock's zone.
  std::string format(int64_t ms, bool with_millis = false) const;
  // The date "2020-09-29" in the emulator's zone.
  std::string format_date(int64_t ms) const;
  const Zone& zone() const { return zone_; }

 private:
  Zone zone_;
  std::atomic<int64_t> offset_ms_{0};
};

// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff]]" with an optional "Z" or "±HH:MM" (or "±HHMM").
// A time without a zone is read in `default_zone`. False for anything else, a day the month does not have
// ("2025-02-30") too.
bool parse_iso_time(const std::string& text, const Zone& default_zone, int64_t* ms);

}  // namespace qbo_emulator
