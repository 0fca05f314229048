// The emulator's clock: real time plus an offset that tests move forward, shown in a fixed zone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qbo_emulator {

class Clock {
 public:
  // `zone_minutes` is the offset from UTC of every time the emulator writes (the service writes -07:00).
  explicit Clock(int zone_minutes = -420) : zone_minutes_(zone_minutes) {}

  // Milliseconds since 1970 as the emulator sees them. Thread-safe.
  int64_t now_ms() const;
  void advance(int64_t ms) { offset_ms_ += ms; }
  void reset() { offset_ms_ = 0; }

  // "2020-09-29T06:33:46-07:00", or with milliseconds "2020-09-29T06:33:46.123-07:00".
  std::string format(int64_t ms, bool with_millis = false) const;
  // The date "2020-09-29" in the emulator's zone.
  std::string format_date(int64_t ms) const;
  int zone_minutes() const { return zone_minutes_; }

 private:
  int zone_minutes_;
  std::atomic<int64_t> offset_ms_{0};
};

// Parses "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff]]" with an optional "Z" or "±HH:MM" (or "±HHMM").
// A time without a zone is read in `default_zone_minutes`. False for anything else.
bool parse_iso_time(const std::string& text, int default_zone_minutes, int64_t* ms);

}  // namespace qbo_emulator
