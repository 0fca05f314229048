/*
 * Feeds valid and ill-formed byte sequences to ToUtf8Text and compares the repaired text, using
 * IsValidUtf8 as a cross-check on the same data. Each table row becomes a test of its own, named
 * after the row. A separate test covers the buffer of a string that is moved in.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/text/utf8.h"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string expected;
};

// gtest finds this by argument-dependent lookup and prints the case's name in place of its raw
// bytes.
void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << c.name;
}

class ToUtf8Text : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ToUtf8Text, KeepsValidTextAndReplacesEachIllFormedSequence) {
  EXPECT_EQ(text::ToUtf8Text(GetParam().bytes), GetParam().expected);
  // The same bytes again as a temporary, the form in which a caller gives its string away.
  EXPECT_EQ(text::ToUtf8Text(std::string(GetParam().bytes)), GetParam().expected);
  // Validity is the same judgement: text is valid exactly when repair leaves it as it is.
  EXPECT_EQ(text::IsValidUtf8(GetParam().bytes), GetParam().bytes == GetParam().expected);
  // Repaired text must itself be valid, so repairing it twice changes nothing.
  EXPECT_TRUE(text::IsValidUtf8(GetParam().expected));
}

TEST(ToUtf8TextBuffer, ValidTextGivenAwayIsHandedBackUnchanged) {
  std::string text(100000, 'a');
  text += "\xC3\xA9";
  // Noted before the move. At 100,002 bytes the text lies on the heap, not inside the string
  // object, so an equal pointer proves that nothing was copied.
  const char* buffer = text.data();
  const std::string result = text::ToUtf8Text(std::move(text));
  EXPECT_EQ(result.data(), buffer);
  EXPECT_EQ(result.size(), 100002u);
}

// The number of R's follows how far a sequence could still have been valid. F0 90 8D is a good
// start cut short and gives one; in E0 80 AF the 80 may not follow E0, so each of the three bytes
// gives its own. Literals are split before letters such as "a" and "b" because a hex escape would
// swallow them as digits. Row names become test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ToUtf8Text,
    ::testing::Values(Utf8Case{"Empty", "", ""},
                      Utf8Case{"AsciiWithNul", std::string("a\0b", 3), std::string("a\0b", 3)},
                      Utf8Case{"AllLengths", "\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88",
                               "\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88"},
                      Utf8Case{"Boundaries", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
                               "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
                      Utf8Case{"StrayContinuationBytes",
                               "a\x80\xBF"
                               "b",
                               "a" + R + R + "b"},
                      Utf8Case{"ImpossibleBytes", "\xC0\xC1\xF5\xFF", R + R + R + R},
                      Utf8Case{"OverlongSlash", "\xC0\xAF", R + R},
                      Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", R + R + R},
                      Utf8Case{"OverlongFourBytes", "\xF0\x80\x80\xAF", R + R + R + R},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", R + R + R},
                      Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", R + R + R + R},
                      Utf8Case{"TruncatedThenAscii",
                               "\xE2\x82"
                               "a",
                               R + "a"},
                      Utf8Case{"TruncatedFourThenValid", "\xF0\x90\x8D\xC3\xA9", R + "\xC3\xA9"},
                      Utf8Case{"TruncatedAtEnd", "ok\xF0\x90\x8D", "ok" + R},
                      Utf8Case{"AfterLongAscii",
                               "0123456789abcdef\xE9"
                               "0123456789abcdef",
                               "0123456789abcdef" + R + "0123456789abcdef"},
                      Utf8Case{"SplitAcrossAsciiBlocks",
                               "0123456\xE2\x82\xAC"
                               "89abcdef\xE2\x82",
                               "0123456\xE2\x82\xAC"
                               "89abcdef" +
                                   R},
                      Utf8Case{"Latin1Text", "Caf\xE9 cr\xE8me", "Caf" + R + " cr" + R + "me"}),
    [](const ::testing::TestParamInfo<Utf8Case>& testCase) { return testCase.param.name; });

}  // namespace
