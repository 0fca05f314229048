/*
 * Runs one table of raw and encoded pairs through the encoder, the decoder and the encoder again
 * under several locales, so that a new row is tested in each direction. Separate cases cover input
 * that only the decoder can meet, and a long text.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/percent.h"

namespace {

struct PercentCase {
  std::string raw;
  std::string encoded;
};

const std::vector<PercentCase>& Cases() {
  static const std::vector<PercentCase> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},                                                      // unreserved: kept
      {"a b", "a%20b"},                                                                  // space: never "+"
      {":/?#[]@!$&'()*+,;=", "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},  // reserved
      {"100%", "100%25"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf%C3%A9%20%E2%82%AC"},  // UTF-8 bytes, upper-case hex
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"select * from Customer where DisplayName = 'O''Brien'",
       "select%20%2A%20from%20Customer%20where%20DisplayName%20%3D%20%27O%27%27Brien%27"},
  };
  return cases;
}

TEST(PercentEncode, EncodesEverythingButUnreservedCharacters) {
  for (const PercentCase& c : Cases()) EXPECT_EQ(text::PercentEncode(c.raw), c.encoded) << c.raw;
}

TEST(PercentDecode, UndoesEncodingAndLeavesIncompleteEscapesAlone) {
  for (const PercentCase& c : Cases()) EXPECT_EQ(text::PercentDecode(c.encoded), c.raw) << c.encoded;
  // Here raw is the decoder's input and encoded its expected output, the reverse of Cases(). In
  // "%zz%41" the first percent sign lacks two hex digits and stays, while "%41" still becomes "A".
  // Lower-case hex is read as well.
  const std::vector<PercentCase> loose = {
      {"a+b", "a+b"}, {"%", "%"}, {"%4", "%4"}, {"%zz%41", "%zzA"}, {"%e9%C3%a9", "\xE9\xC3\xA9"}};
  for (const PercentCase& c : loose) EXPECT_EQ(text::PercentDecode(c.raw), c.encoded) << c.raw;
}

TEST(PercentEncode, LongTextIsEncodedWhole) {
  std::string raw;
  std::string encoded;
  // Alternating "%" and "a" makes 700,000 raw bytes grow to 1,400,000: half of them triple, half
  // stay single.
  for (int i = 0; i < 700000; ++i) {
    raw += i % 2 ? "a" : "%";
    encoded += i % 2 ? "a" : "%25";
  }
  EXPECT_EQ(text::PercentEncode(raw), encoded);
  EXPECT_EQ(text::PercentDecode(encoded), raw);
}

// Under a locale whose ctype counts Latin-1 letters as alphanumeric the bytes are still escaped.
TEST(PercentEncode, DoesNotFollowTheProcessLocale) {
  // Set here rather than for the whole process: read at start-up, the C library keeps a copy it never frees.
  setenv("LOCPATH", TEXT_TEST_LOCALES, 1);
  // Copied at once, because later setlocale calls may overwrite the string it returns.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  std::vector<std::string> tried;
  for (const char* name : {"de_DE.ISO-8859-1", "C.UTF-8", "C"}) {
    // Null means the locale is not installed and the current one stays in force, so the name is
    // not recorded as tried.
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    tried.push_back(name);
    for (const PercentCase& c : Cases())
      EXPECT_EQ(text::PercentEncode(c.raw), c.encoded) << name << ": " << c.raw;
    EXPECT_EQ(text::PercentEncode("\xE9"), "%E9") << name;
  }
  // The loop ends in the "C" locale, so Latin-1 is set once more before asking isalnum whether it
  // really counts 0xE9 as a letter.
  const bool latin1 = !tried.empty() && tried.front() == "de_DE.ISO-8859-1" &&
                      std::setlocale(LC_ALL, "de_DE.ISO-8859-1") != nullptr && std::isalnum(0xE9);
  // Restored before the skip below, which returns from the test; later tests would otherwise
  // inherit the locale.
  std::setlocale(LC_ALL, before.c_str());
  if (!latin1) GTEST_SKIP() << "no Latin-1 locale here; only the C locales were tried";
}

}  // namespace
