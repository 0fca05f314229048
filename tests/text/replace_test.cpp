#include <gtest/gtest.h>

#include <string>

#include "platform/text/replace.h"

namespace {

TEST(ReplaceEvery, ReplacesLeftToRightWithoutSearchingTheReplacement) {
  struct Case {
    std::string text, from, to, expected;
  };
  const Case cases[] = {
      {R"(a\b\\c)", "\\", "\\\\", R"(a\\b\\\\c)"},  // the replacement holds what is replaced
      {"it's 'x'", "'", "\\'", R"(it\'s \'x\')"},
      {"Line::Amount::Value", "::", ".", "Line.Amount.Value"},
      {"aaa", "aa", "b", "ba"},             // overlapping occurrences: the first wins
      {"unchanged", "", "x", "unchanged"},  // nothing to look for
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    text::ReplaceEvery(text, c.from, c.to);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

}  // namespace
