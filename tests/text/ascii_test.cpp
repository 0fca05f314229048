#include <gtest/gtest.h>

#include <string>

#include "platform/text/ascii.h"

namespace {

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToLowerAscii("Customer_ID-9 \xC3\x89t\xC3\xA9"), "customer_id-9 \xC3\x89t\xC3\xA9");
  EXPECT_EQ(ToUpperAscii("select @[`{ \xC3\xA9"), "SELECT @[`{ \xC3\xA9");
  EXPECT_TRUE(EqualsIgnoreAsciiCase("DisplayName", "displayNAME"));
  // Bytes that differ in bit 0x20 but are not letters ("@" and "`", "[" and "{") stay different.
  EXPECT_FALSE(EqualsIgnoreAsciiCase("@", "`"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("[", "{"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC9", "\xE9"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("Name", "Names"));
  EXPECT_TRUE(ContainsIgnoringCase("Bearer realm=\"Intuit\"", "REALM"));
  EXPECT_FALSE(ContainsIgnoringCase("token", "tokens"));
}

}  // namespace
