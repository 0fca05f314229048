/*
 * Reads dates and times from text, writes them back and converts them to day and second numbers.
 * The locale decides only the order of day and month; a text that starts with a four-digit year
 * reads the same everywhere. Whatever cannot be read or lies out of range gives the empty value,
 * all fields zero, so callers can tell failure by year 0 unless they accept a time alone, which
 * has year 0 as well.
 */
#include "platform/fmx/datetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fmx/locale.h"

namespace {

using fmx::DateTime;

const fmx::Locale kUS{std::string("en_US")};
const fmx::Locale kDE{std::string("de_DE")};

struct ReadCase {
  const char* text;
  const fmx::Locale* locale;
  DateTime expected;
};

TEST(DateTimeTest, FromTextInTheLocalesOrder) {
  // A two-digit year falls between 1930 and 2029, so 24 becomes 2024 and 30 becomes 1930. With AM
  // or PM the hour is moved to the 24-hour clock: 9 PM is 21 and 12 am is 0. Missing seconds count
  // as 0, and a fraction of a second is dropped.
  const std::vector<ReadCase> cases = {
      {"3/5/2024", &kUS, {2024, 3, 5}},
      {"5.3.2024", &kDE, {2024, 3, 5}},
      {"3/5/2024", &kDE, {2024, 5, 3}},
      {"05.03.2024", &kDE, {2024, 3, 5}},
      {"  12/31/1999  ", &kUS, {1999, 12, 31}},
      {"2024-03-05", &kUS, {2024, 3, 5}},  // year first in every locale
      {"2024-03-05", &kDE, {2024, 3, 5}},
      {"2/29/2024", &kUS, {2024, 2, 29}},
      {"3/5/24", &kUS, {2024, 3, 5}},  // two-digit years: 1930..2029
      {"3/5/30", &kUS, {1930, 3, 5}},
      {"3/5/0024", &kUS, {24, 3, 5}},  // four digits are taken as written
      {"3/5/2024 9:07:03", &kUS, {2024, 3, 5, 9, 7, 3}},
      {"5.3.2024 09:07", &kDE, {2024, 3, 5, 9, 7, 0}},
      {"3/5/2024 9:07:03 PM", &kUS, {2024, 3, 5, 21, 7, 3}},
      {"3/5/2024 12:00:00 am", &kUS, {2024, 3, 5, 0, 0, 0}},
      {"3/5/2024 9:07:03.250", &kUS, {2024, 3, 5, 9, 7, 3}},
      {"9:07:03", &kUS, {0, 0, 0, 9, 7, 3}},  // a time alone has no date
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(DateTime::FromText(c.text, *c.locale), c.expected) << c.text << " in " << c.locale->name();
  }
}

TEST(DateTimeTest, TextThatIsNoDateGivesTheEmptyValue) {
  // The whole text has to fit. Mixed separators, a stray letter at the end, an hour without
  // minutes or a 13 with PM spoil even a good date, and no part of it is kept. Days are checked
  // against their month, so 30 February is refused.
  const std::vector<const char*> cases = {"",
                                          "abc",
                                          "12",
                                          "3/5",
                                          "2/30/2024",
                                          "13/1/2024",
                                          "0/1/2024",
                                          "3/0/2024",
                                          "3/5/000",
                                          "3/5-2024",
                                          "3/5/2024x",
                                          "3/5/2024 25:00:00",
                                          "3/5/2024 9:60",
                                          "3//2024",
                                          "3/5/2024 9",
                                          "99999999999/1/1",
                                          "3/5/2024 13:00 PM",
                                          "1.5",
                                          "-3/5/2024",
                                          "3/5/10000"};
  for (const char* text : cases) {
    DateTime value = DateTime::FromText(text, kUS);
    EXPECT_EQ(value, DateTime()) << text;
    EXPECT_EQ(value.year, 0) << text;
  }
}

TEST(DateTimeTest, WritingAndReadingBack) {
  struct Case {
    DateTime value;
    const fmx::Locale* locale;
    std::string date, time, stamp;
  };
  // The year is padded to four digits because reading back depends on it: year 24 written as 24
  // would return as 2024. Hours are not padded, minutes and seconds are.
  const std::vector<Case> cases = {
      {{2024, 3, 5, 9, 7, 3}, &kUS, "3/5/2024", "9:07:03", "3/5/2024 9:07:03"},
      {{2024, 3, 5, 9, 7, 3}, &kDE, "5.3.2024", "9:07:03", "5.3.2024 9:07:03"},
      {{1999, 12, 31, 23, 59, 59}, &kUS, "12/31/1999", "23:59:59", "12/31/1999 23:59:59"},
      {{24, 1, 2, 0, 0, 0}, &kUS, "1/2/0024", "0:00:00", "1/2/0024 0:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.DateText(*c.locale), c.date);
    EXPECT_EQ(c.value.TimeText(), c.time);
    EXPECT_EQ(c.value.TimeStampText(*c.locale), c.stamp);
    EXPECT_EQ(DateTime::FromText(c.stamp, *c.locale), c.value) << c.stamp;
  }
  EXPECT_EQ(DateTime().DateText(kUS), "");
  EXPECT_EQ(DateTime().TimeStampText(kUS), "");
}

TEST(DateTimeTest, DayNumbers) {
  struct Case {
    DateTime date;
    fmx::int64 days;
  };
  // Year 1 has 365 days, so 1 January of year 2 is day 366. The last case is the highest day
  // number there is, as years end at 9999.
  const std::vector<Case> cases = {
      {{1, 1, 1}, 1},         {{1, 1, 2}, 2},         {{1, 12, 31}, 365},     {{2, 1, 1}, 366},
      {{1970, 1, 1}, 719163}, {{2000, 3, 1}, 730180}, {{2024, 3, 5}, 738950}, {{9999, 12, 31}, 3652059},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.date.DayNumber(), c.days) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    EXPECT_EQ(DateTime::FromDayNumber(c.days), c.date) << c.days;
  }
  // The first number is just below the valid range 1 to 3652059 and the third just above it. The
  // 64-bit limits must be turned away before arithmetic on them can overflow.
  for (fmx::int64 bad : {fmx::int64{0}, fmx::int64{-5}, fmx::int64{3652060}, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(DateTime::FromDayNumber(bad), DateTime()) << bad;
  }
  EXPECT_EQ(DateTime().DayNumber(), 0);
  // Every day of a leap-year span reads back.
  for (fmx::int64 d = 730000; d < 731000; ++d) {
    // The span holds day 730179, 29 February 2000, a leap day that exists only because 2000
    // divides by 400. The assertion ends the test at the first wrong day instead of reporting up
    // to a thousand.
    ASSERT_EQ(DateTime::FromDayNumber(d).DayNumber(), d);
  }
}

TEST(DateTimeTest, SecondsNumbers) {
  DateTime stamp{2024, 3, 5, 9, 7, 3};
  fmx::int64 seconds = (738950 - 1) * 86400LL + 9 * 3600 + 7 * 60 + 3;
  EXPECT_EQ(stamp.SecondsNumber(), seconds);
  EXPECT_EQ(DateTime::FromSecondsNumber(seconds), stamp);
  // Second 0 is a real moment, midnight at the start of year 1, whereas day number 0 means no
  // date.
  EXPECT_EQ(DateTime::FromSecondsNumber(0), (DateTime{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(DateTime::FromSecondsNumber(-1), DateTime());
  EXPECT_EQ(DateTime::FromSecondsNumber(INT64_MAX), DateTime());
  // A time without a date counts from midnight: 3600 + 2 * 60 + 3 = 3723.
  EXPECT_EQ((DateTime{0, 0, 0, 1, 2, 3}).SecondsNumber(), 3723);
}

}  // namespace
