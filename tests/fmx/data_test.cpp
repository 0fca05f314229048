/*
 * Checks how numbers become text and how one value reads as text, date, time stamp or number,
 * whatever type it was set with. Each value carries the locale it was set with, and that locale
 * decides the order of day and month both when text is read and when a date is written. Dates
 * convert to numbers as days and time stamps as seconds, both counted from the start of year 1.
 */
#include "platform/fmx/data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using fmx::Data;
using fmx::DateTime;

const fmx::Locale kUS{std::string("en_US")};
const fmx::Locale kDE{std::string("de_DE")};

Data TextIn(const std::string& text, const fmx::Locale& locale) {
  Data data;
  data.SetAsText(fmx::Text(text), locale);
  return data;
}

TEST(FixPtTest, NumberText) {
  struct Case {
    double value;
    int precision;
    const char* text;
  };
  // The precision counts decimals, trailing zeros are dropped and there is no exponent form: 1e-5
  // is written out, while 1e-20 lies beyond 16 decimals and gives 0. A value that rounds to zero
  // loses its minus sign, as -0.004 does at precision 2.
  const std::vector<Case> cases = {
      {0, 16, "0"},
      {-0.0, 16, "0"},
      {42, 16, "42"},
      {-3, 16, "-3"},
      {1.5, 16, "1.5"},
      {1.1, 16, "1.1"},
      {0.1 + 0.2, 16, "0.3"},  // beyond the precision's decimals: rounded
      {1e20, 16, "100000000000000000000"},
      {1e-5, 16, "0.00001"},
      {1e-20, 16, "0"},
      {-1.25e-3, 16, "-0.00125"},
      {123456789.125, 16, "123456789.125"},
      {2.675, 2, "2.67"},  // the double just below 2.675
      {1234.5678, 2, "1234.57"},
      {9.999, 2, "10"},
      {-0.004, 2, "0"},
      {123.456, 0, "123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmx::FixPt(c.value, c.precision).ToText(), c.text) << c.value << " precision " << c.precision;
  }
  // The double nearest to 1e300 is not exactly that power of ten, so its digits must be rounded
  // before the zeros are filled in.
  EXPECT_EQ(fmx::FixPt(1e300, 16).ToText(), "1" + std::string(300, '0'));
  EXPECT_EQ(fmx::FixPt(std::numeric_limits<double>::quiet_NaN(), 16).ToText(), "?");
  EXPECT_EQ(fmx::FixPt(std::numeric_limits<double>::infinity(), 16).ToText(), "?");
  EXPECT_EQ(fmx::FixPt(fmx::int64{1234567890123}).ToText(), "1234567890123");
}

// The fraction is cut off toward zero, so -2.9 gives -2 and not -3. Values beyond 64 bits stop at
// the nearest limit, and NaN, which has no nearest limit, gives 0.
TEST(FixPtTest, AsLongClamps) {
  EXPECT_EQ(fmx::FixPt(-2.9, 16).AsLong(), -2);
  EXPECT_EQ(fmx::FixPt(1e300, 16).AsLong(), INT64_MAX);
  EXPECT_EQ(fmx::FixPt(-1e300, 16).AsLong(), INT64_MIN);
  EXPECT_EQ(fmx::FixPt(std::nan(""), 16).AsLong(), 0);
}

TEST(DataTest, DateOfTextInTheValuesLocale) {
  struct Case {
    const char* text;
    const fmx::Locale* locale;
    DateTime date, stamp;
  };
  // The same text 5.3.2024 is 5 March in the German locale and 3 May in the US one: the separator
  // does not choose the order, the locale does.
  const std::vector<Case> cases = {
      {"3/5/2024", &kUS, {2024, 3, 5}, {2024, 3, 5}},
      {"5.3.2024", &kDE, {2024, 3, 5}, {2024, 3, 5}},
      {"3/5/2024 9:07:03", &kUS, {2024, 3, 5}, {2024, 3, 5, 9, 7, 3}},
      {"5.3.2024 9:07:03", &kDE, {2024, 3, 5}, {2024, 3, 5, 9, 7, 3}},
      {"not a date", &kUS, {}, {}},
      {"5.3.2024", &kUS, {2024, 5, 3}, {2024, 5, 3}},
  };
  for (const Case& c : cases) {
    Data data = TextIn(c.text, *c.locale);
    EXPECT_EQ(data.GetAsDate(), c.date) << c.text;
    EXPECT_EQ(data.GetAsTimeStamp(), c.stamp) << c.text;
  }
}

TEST(DataTest, TypedValuesAsTextDateTimeStampAndNumber) {
  Data date, time, stamp, number, invalid;
  date.SetAsDate({2024, 3, 5, 10, 11, 12}, kDE);  // the time of a date is dropped
  time.SetAsTime({2024, 3, 5, 9, 7, 3});          // the date of a time is dropped
  stamp.SetAsTimeStamp({2024, 3, 5, 9, 7, 3}, kUS);
  number.SetAsNumber(fmx::FixPt(738950.75, 16));

  struct Case {
    const char* label;
    // The table refers to the values above instead of copying them, so they must outlive it.
    const Data& data;
    std::string text;
    DateTime asDate, asStamp;
    std::string number;
  };
  // Day 1 is 1 January of year 1 and begins at second 0, hence the day number less one.
  const fmx::int64 stampSeconds = (738950 - 1) * 86400LL + 9 * 3600 + 7 * 60 + 3;
  const std::vector<Case> cases = {
      {"date", date, "5.3.2024", {2024, 3, 5}, {2024, 3, 5}, "738950"},
      {"time", time, "9:07:03", {}, {0, 0, 0, 9, 7, 3}, "32823"},
      {"timestamp",
       stamp,
       "3/5/2024 9:07:03",
       {2024, 3, 5},
       {2024, 3, 5, 9, 7, 3},
       std::to_string(stampSeconds)},
      {"number", number, "738950.75", {2024, 3, 5}, {1, 1, 9, 13, 15, 50}, "738950.75"},
      {"invalid", invalid, "", {}, {}, "0"},
  };
  // The number 738950.75 reads differently by target. As a date its whole part is a day number, 5
  // March 2024. As a time stamp it is seconds: 8 full days take 691200, leaving 47750, which is
  // 13:15:50 on 9 January of year 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.data.GetAsText().GetUTF8(), c.text);
    EXPECT_EQ(c.data.GetAsDate(), c.asDate);
    EXPECT_EQ(c.data.GetAsTimeStamp(), c.asStamp);
    EXPECT_EQ(c.data.GetAsNumber().ToText(), c.number);
  }
}

TEST(DataTest, NumberOfText) {
  // Reading stops at the first character that cannot continue a plain number, so 1e5 gives 1 and
  // 3,5 gives 3. Text without a leading number gives 0.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"42", "42"},  {"  -3.25abc", "-3.25"},
      {"+7", "7"},   {".5", "0.5"},
      {"12.", "12"}, {"abc", "0"},
      {"", "0"},     {"-", "0"},
      {"1e5", "1"},  {"3,5", "3"},
  };
  for (const auto& [text, number] : cases) {
    EXPECT_EQ(TextIn(text, kUS).GetAsNumber().ToText(), number) << text;
  }
}

TEST(DataTest, SetAsTextWithAnotherNativeTypeConverts) {
  Data number;
  number.SetAsText(fmx::Text("12.5"), kUS, Data::kDTNumber);
  EXPECT_EQ(number.GetNativeType(), Data::kDTNumber);
  EXPECT_EQ(number.GetAsNumber().AsDouble(), 12.5);

  Data date;
  date.SetAsText(fmx::Text("5.3.2024"), kDE, Data::kDTDate);
  EXPECT_EQ(date.GetNativeType(), Data::kDTDate);
  EXPECT_EQ(date.GetAsDate(), (DateTime{2024, 3, 5}));
  EXPECT_EQ(date.GetLocale().name(), "de_DE");
}

TEST(DataTest, ContainerTextIsItsFileName) {
  fmx::BinaryData binary;
  binary.Add(fmx::QuadChar("FILE"), 3, "abc");
  Data container;
  container.SetBinaryData(binary);
  EXPECT_EQ(container.GetAsText().GetUTF8(), "");
  // The size counts bytes, not characters: the accented letter takes two, which makes 10 for a
  // name of nine letters and signs.
  binary.Add(fmx::QuadChar("FNAM"), 10, "r\xC3\xA9sum.pdf");
  container.SetBinaryData(binary);
  EXPECT_EQ(container.GetNativeType(), Data::kDTBinary);
  EXPECT_EQ(container.GetAsText().GetUTF8(), "r\xC3\xA9sum.pdf");
  EXPECT_EQ(container.GetBinaryData().GetSize(0), 3u);
}

}  // namespace
