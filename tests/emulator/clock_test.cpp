// The companies' time zone: Pacific standard time, and daylight saving time between the US change dates.
#include <gtest/gtest.h>

#include "tools/qbo-emulator/src/clock.h"

namespace emulator_test {
namespace {

using qbo_emulator::Clock;
using qbo_emulator::parse_iso_time;
using qbo_emulator::Zone;

int64_t utc(const char* text) {
  int64_t ms = 0;
  EXPECT_TRUE(parse_iso_time(text, 0, &ms)) << text;
  return ms;
}

TEST(ClockTest, WritesPacificTimeWithDaylightSaving) {
  struct Case {
    const char* instant;
    const char* written;
  } cases[] = {
      {"2026-01-15T12:00:00Z", "2026-01-15T04:00:00-08:00"},
      {"2026-07-01T12:00:00Z", "2026-07-01T05:00:00-07:00"},
      {"2026-03-08T09:59:59Z", "2026-03-08T01:59:59-08:00"},  // the second Sunday of March, just before
      {"2026-03-08T10:00:00Z", "2026-03-08T03:00:00-07:00"},  // and at the change: 02:00 is skipped
      {"2026-11-01T08:59:59Z", "2026-11-01T01:59:59-07:00"},  // the first Sunday of November
      {"2026-11-01T09:00:00Z", "2026-11-01T01:00:00-08:00"},  // 01:00 again, in standard time
      {"2024-03-10T10:00:00Z", "2024-03-10T03:00:00-07:00"},
  };
  Clock clock;
  for (const Case& c : cases) EXPECT_EQ(clock.format(utc(c.instant)), c.written) << c.instant;
}

TEST(ClockTest, ReadsTimesWithoutAZoneInThePacificZone) {
  struct Case {
    const char* local;
    const char* instant;
  } cases[] = {
      {"2026-07-01T05:00:00", "2026-07-01T12:00:00Z"},       {"2026-01-15", "2026-01-15T08:00:00Z"},
      {"2026-03-08T02:30:00", "2026-03-08T10:30:00Z"},  // skipped by the change: read as standard time
      {"2026-11-01T01:30:00", "2026-11-01T08:30:00Z"},  // repeated by the change: read as daylight time
      {"2026-07-01T05:00:00+02:00", "2026-07-01T03:00:00Z"},
  };
  for (const Case& c : cases) {
    int64_t ms = 0;
    ASSERT_TRUE(parse_iso_time(c.local, Zone::Pacific(), &ms)) << c.local;
    EXPECT_EQ(ms, utc(c.instant)) << c.local;
  }
}

}  // namespace
}  // namespace emulator_test
