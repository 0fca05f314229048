/*
 * Checks how fmx::Text converts between UTF-8, UTF-16 units and Mac Roman bytes. Tables of cases
 * are assigned to a text and read back as units and as UTF-8. Malformed input is expected to turn
 * into U+FFFD instead of being dropped, so the way back need not equal the input. The remaining
 * tests cover null pointers, embedded NULs and the bounds of a copy into a caller's buffer.
 */
#include "platform/fmx/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Utf8Case {
  const char* label;
  std::string utf8;
  std::u16string units;
  std::string back;  // GetUTF8 of the units
};

TEST(TextTest, Utf8ToUnitsAndBack) {
  // The number of U+FFFD follows how far a sequence was still valid: E2 82 is a proper start cut
  // short and gives one, while in ED A0 80 the A0 may not follow ED, so each of the three bytes
  // gives its own.
  const std::vector<Utf8Case> cases = {
      {"ascii", "Query", u"Query", "Query"},
      {"two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"surrogate pair", "\xF0\x9F\x98\x80!", u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
      {"stray continuation byte", "a\x80z", u"a\uFFFDz", "a\xEF\xBF\xBDz"},
      {"truncated sequence at end", "ab\xE2\x82", u"ab\uFFFD", "ab\xEF\xBF\xBD"},
      {"truncated sequence mid-text", "\xE2\x82x", u"\uFFFDx", "\xEF\xBF\xBDx"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
      {"empty", "", u"", ""},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.label);
    fmx::Text text;
    text.Assign(c.utf8.c_str());
    EXPECT_EQ(text.units(), c.units);
    EXPECT_EQ(text.GetUTF8(), c.back);
    fmx::Text viaString(c.utf8);
    EXPECT_EQ(viaString.units(), c.units);
  }
}

TEST(TextTest, StringConstructorKeepsEmbeddedNul) {
  // The explicit length 3 carries the NUL; from the bare literal the string would end after "a".
  fmx::Text text(std::string("a\0b", 3));
  EXPECT_EQ(text.GetSize(), 3u);
  EXPECT_EQ(text.GetUTF8(), std::string("a\0b", 3));
}

TEST(TextTest, UnpairedSurrogatesBecomeReplacementInUtf8) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"\xD83D", "\xEF\xBF\xBD"},    // lone high surrogate at the end
      {u"\xDE00x", "\xEF\xBF\xBDx"},  // lone low surrogate
      {u"\xD83Dx", "\xEF\xBF\xBDx"},  // high surrogate followed by a letter
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& [units, utf8] : cases) {
    fmx::Text text;
    text.AssignUnicode(units);
    EXPECT_EQ(text.GetUTF8(), utf8);
  }
}

TEST(TextTest, NullInputGivesEmptyText) {
  fmx::Text text("something");
  text.Assign(nullptr);
  EXPECT_EQ(text.GetSize(), 0u);
  // The count of 5 must not be believed when the pointer is null.
  text.AssignUnicode(nullptr, 5);
  EXPECT_EQ(text.GetSize(), 0u);
}

TEST(TextTest, MacRomanBytes) {
  fmx::Text text;
  // Read as UTF-8, 8E and A5 would both be stray continuation bytes, so the expected units show
  // that the encoding argument is used.
  text.Assign("S\x8E\xA5", fmx::Text::kEncoding_ASCII_Mac);  // S, e acute, bullet
  EXPECT_EQ(text.units(), u"S\u00E9\u2022");
}

TEST(TextTest, GetUnicodeClipsToTheText) {
  fmx::Text text("abcdef");
  struct Case {
    fmx::uint32 position, size;
    std::u16string expected;  // units written; the rest of the buffer keeps its marker
  };
  const std::vector<Case> cases = {
      {0, 6, u"abcdef"}, {2, 3, u"cde"}, {4, 10, u"ef"}, {6, 3, u""}, {100, 3, u""}, {0, 0, u""},
  };
  for (const Case& c : cases) {
    std::u16string buffer(12, u'#');
    text.GetUnicode(&buffer[0], c.position, c.size);
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << c.position << "+" << c.size;
    // The untouched markers show that neither padding nor a terminating zero is written: position
    // 4 with size 10 writes "ef" and leaves ten marks.
    EXPECT_EQ(buffer.substr(c.expected.size()), std::u16string(12 - c.expected.size(), u'#'))
        << c.position << "+" << c.size;
  }
  text.GetUnicode(nullptr, 0, 6);  // no buffer: nothing happens
}

}  // namespace
