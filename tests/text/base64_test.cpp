/*
 * Checks the encoder and two decoders against the same vectors, then shows where the decoders
 * part: the prefix reader returns what it decoded before a stray character, while the strict one
 * returns nullopt for the whole text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/text/base64.h"

namespace {

struct Vector {
  std::string bytes;
  std::string encoded;
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // RFC 4648, section 10: the prefixes of "foobar", then bytes that use the last two alphabet characters.
  const char* const foobar[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  std::vector<Vector> vectors;
  // The length argument cuts the prefix: n = 4 gives "foob", paired with "Zm9vYg==".
  for (size_t n = 0; n <= 6; ++n) vectors.push_back({std::string("foobar", n), foobar[n]});
  vectors.push_back({"\xFB\xFF\xBF", "+/+/"});
  vectors.push_back({std::string("\0\0", 2), "AAA="});
  for (const Vector& v : vectors) {
    EXPECT_EQ(text::EncodeBase64(v.bytes), v.encoded);
    EXPECT_EQ(text::DecodeBase64Prefix(v.encoded), v.bytes) << v.encoded;
    EXPECT_EQ(text::DecodeBase64(v.encoded), std::optional<std::string>(v.bytes)) << v.encoded;
  }
  // Longer than one block handed to the encoder at once.
  std::string large(5 * 1024 * 1024 + 2, '\x5A');
  const std::string encoded = text::EncodeBase64(large);
  // 5,242,882 bytes are 1,747,627 full triples and one byte over, so 1,747,628 groups of four, the
  // last ending in "==". A "=" any earlier would mean that a block was padded on its own.
  EXPECT_EQ(encoded.size(), (large.size() + 2) / 3 * 4);
  EXPECT_EQ(encoded.find('='), encoded.size() - 2);
  EXPECT_EQ(text::DecodeBase64Prefix(encoded), large);
}

TEST(Base64, PrefixReadingStopsQuietlyAtTheFirstStrayCharacter) {
  // Padding ends the reading too. An unfinished group gives its whole bytes only: "Zg" carries 12
  // bits, so one byte; "Z" carries 6, so none.
  const std::vector<Vector> cases = {
      {"foo", "Zm9v\nZm9v"},
      {"fo", "Zm8=Zm9v"},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"", "Z"},
      {"", "*Zm9v"},
      {"foo", std::string("Zm9v\0Zg==", 9)},
  };
  for (const Vector& c : cases) EXPECT_EQ(text::DecodeBase64Prefix(c.encoded), c.bytes) << c.encoded;
}

TEST(Base64, StrictReadingRefusesAnythingButAlphabetAndFinalPadding) {
  for (const std::string& bad : {std::string("Zm9v\nZm9v"), std::string("Zm8=Zm9v"), std::string("Zg==="),
                                 std::string("Z-8="), std::string("Zm9v", 3) + std::string(1, '\0')}) {
    EXPECT_EQ(text::DecodeBase64(bad), std::nullopt) << bad;
  }
  // Missing padding is accepted even by the strict reader; only wrong padding is refused.
  EXPECT_EQ(text::DecodeBase64("Zg"), std::optional<std::string>("f"));
}

}  // namespace
