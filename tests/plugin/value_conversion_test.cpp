// How arguments are read: the three flag rules and the date and timestamp values of request fields.
#include "plugin/value_conversion.h"

#include <gtest/gtest.h>

#include "tools/fmhost/values.h"

namespace {

TEST(FlagRules, EachRuleReadsItsOwnWords) {
  struct Row {
    std::optional<std::string> text;
    bool word, leading, upper;
  };
  // The word rule takes true, t and 1 in either case. The leading rule adds yes, Y and numbers
  // such as "  -0009" that are not zero. The upper-case rule takes "on" but neither a lone t nor
  // that number. An absent argument is false under all three.
  const Row rows[] = {
      {std::nullopt, false, false, false},
      {"", false, false, false},
      {"true", true, true, true},
      {"TRUE", true, true, true},
      {"t", true, true, false},
      {"T", true, true, false},
      {"1", true, true, true},
      {"yes", false, true, true},
      {"Y", false, true, true},
      {"on", false, false, true},
      {"ON", false, false, true},
      {"  -0009", false, true, false},
      {"0", false, false, false},
      {"false", false, false, false},
  };
  for (const Row& row : rows) {
    std::string label = row.text.value_or("(absent)");
    EXPECT_EQ(WordRuleFlag(row.text), row.word) << label;
    EXPECT_EQ(LeadingCharacterFlag(row.text), row.leading) << label;
    EXPECT_EQ(UpperCaseFlag(row.text), row.upper) << label;
  }
}

TEST(ReadTextArgument, TellsAbsentFromEmpty) {
  fmx::DataVect args;
  args.PushBack(fmhost::TextValue(""));
  args.PushBack(fmhost::TextValue("Grüße 😀"));
  // An argument that is there but empty gives an empty string, and a position past the end gives
  // nullopt; callers can tell the two apart.
  EXPECT_EQ(ReadTextArgument(args, 0), std::string());
  EXPECT_EQ(ReadTextArgument(args, 1), std::string("Grüße 😀"));
  EXPECT_EQ(ReadTextArgument(args, 2), std::nullopt);
}

class FieldValueTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { fmx::Locale::SetSystemLocaleName(GetParam()); }
  // The locale name is a global setting, so it is put back for the tests that follow.
  void TearDown() override { fmx::Locale::SetSystemLocaleName("en_US"); }
};

TEST_P(FieldValueTest, DatesAndTimestampsBecomeIsoText) {
  const bool german = std::string(GetParam()) == "de_DE";
  // The same day is written as each locale writes it: day first with points in German, month first
  // with slashes in English.
  const std::string localDate = german ? "5.3.2024" : "3/5/2024";
  struct Row {
    const char* field;
    fmx::Data value;
    std::string expected;
  };
  // Text already in ISO form, alone or within a sentence, passes unchanged, while local dates are
  // turned around. DisplayName holds the same text as a date but is left alone, so the field's
  // name decides and not the look of the value.
  const Row rows[] = {
      {"TxnDate", fmhost::TextValue("2024-03-05"), "2024-03-05"},
      {"TxnDate", fmhost::TextValue("due 2024-03-05 at noon"), "due 2024-03-05 at noon"},
      {"TxnDate", fmhost::DateValue(3, 5, 2024), "2024-03-05"},
      {"DueDate", fmhost::TextValue(localDate), "2024-03-05"},
      {"StartTime", fmhost::TimeStampValue(3, 5, 2024, 9, 7, 3), "2024-03-05T09:07:03"},
      {"DateTime", fmhost::TimeStampValue(3, 5, 2024, 9, 7, 3), "2024-03-05"},  // both words: the date branch
      {"SparseUpdate", fmhost::TextValue("true"), "true"},
      {"sparseupdate", fmhost::TextValue("1"), "1"},
      {"DisplayName", fmhost::TextValue("3/5/2024"), "3/5/2024"},
  };
  for (const Row& row : rows) {
    std::string text = row.value.GetAsText().GetUTF8();
    EXPECT_EQ(ConvertFieldValue(row.field, text, row.value), row.expected) << row.field << " " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, FieldValueTest, ::testing::Values("en_US", "de_DE"),
                         [](const ::testing::TestParamInfo<const char*>& testCase) {
                           // The locale names become the test names; they hold only letters and
                           // underscores, which is what the framework accepts there.
                           return std::string(testCase.param);
                         });

TEST(Results, TextAndNumberResults) {
  fmx::Data text;
  returnStringResult("0", text);
  // The text "0" has to stay text: the native type is checked as well, since a number would read
  // the same through GetAsText().
  EXPECT_EQ(text.GetNativeType(), fmx::Data::kDTText);
  EXPECT_EQ(text.GetAsText().GetUTF8(), "0");
  fmx::Data number;
  returnNumberResult(42, number);
  EXPECT_EQ(number.GetNativeType(), fmx::Data::kDTNumber);
  EXPECT_EQ(number.GetAsNumber().AsLong(), 42);
}

}  // namespace
