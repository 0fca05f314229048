// Reading session info strings for a person: the items with masked secrets, and one line for each kind of
// damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qbo/base64.h"
#include "tools/quillmark-session/session_inspection.h"

namespace {

using qsession::InspectSessionInfo;

const char kAccess[] = "eyJlbmMiOiJBMTI4Q0JDLUhTMjU2IiwiYWxnIjoiZGlyIn0..secretAccessPart";
const char kRefresh[] = "AB11806537467A79uDqRWfUKdBU10FARC3EfCZnQmm";
const int64_t kNow = 1800000000;

std::string Items(const std::string& expiresOn = "1800003600.000000", const std::string& debug = "true") {
  return std::string("token_type=bearer|*|expires_in=3600\n|*|refresh_token=") + kRefresh +
         "|*|x_refresh_token_expires_in=8726400\n|*|access_token=" + kAccess + "|*|expires_on=" + expiresOn +
         "|*|companyId=123146096291789|*|callbackUrl=https://example.com/"
         "cb?a=b|*|oauth_type=2|*|debugSession=" +
         debug;
}

class InspectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(InspectionTest, ListsTheTenItemsWithTheTokensMasked) {
  qsession::Inspection i = InspectSessionInfo("\n  " + Base64Encode(Items()) + "\n", kNow);
  ASSERT_TRUE(i.ok) << i.problem;
  EXPECT_FALSE(i.legacy);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"token_type", "bearer"},
      {"expires_in", "3600"},
      {"refresh_token", "AB11... (42 characters)"},
      {"x_refresh_token_expires_in", "8726400"},
      {"access_token", "eyJl... (65 characters)"},
      {"expires_on", "2027-01-15 09:00:00 UTC (expires in 1 h)"},
      {"companyId", "123146096291789"},
      {"callbackUrl", "https://example.com/cb?a=b"},
      {"oauth_type", "2"},
      {"debugSession", "true (sandbox)"},
  };
  EXPECT_EQ(i.lines, expected);
}

TEST_F(InspectionTest, ExpiryAndEnvironmentAsThePlugInJudgesThem) {
  struct Case {
    std::string expiresOn, debug, expiry, environment;
  };
  const std::vector<Case> cases = {
      // A token is used until the second it expires.
      {"1800000000.000000", "false", "2027-01-15 08:00:00 UTC (expired 0 s ago)", "false (production)"},
      {"1799999875.5", "1", "2027-01-15 07:57:55 UTC (expired 2 min 5 s ago)", "1 (sandbox)"},
      {"1800266400", "TRUE", "2027-01-18 10:00:00 UTC (expires in 3 d 2 h)", "TRUE (production)"},
      {"0.000000", "", "0.000000 (none: the plug-in refreshes the token first)", "(empty) (production)"},
  };
  for (const Case& c : cases) {
    qsession::Inspection i = InspectSessionInfo(Base64Encode(Items(c.expiresOn, c.debug)), kNow);
    ASSERT_TRUE(i.ok) << c.expiresOn << ": " << i.problem;
    EXPECT_EQ(i.lines[5].second, c.expiry);
    EXPECT_EQ(i.lines[9].second, c.environment);
  }
  EXPECT_EQ(qsession::FormatSpan(59 * 60 + 58), "59 min 58 s");
  EXPECT_EQ(qsession::FormatSpan(3 * 3600 + 59), "3 h");
  EXPECT_EQ(qsession::FormatSpan(12), "12 s");
}

TEST_F(InspectionTest, EveryKindOfDamageGetsOneLine) {
  std::string ten = Items();
  auto without = [&](const std::string& item) {
    std::string text = ten;
    size_t at = text.find(item);
    text.erase(at, text.find("|*|", at) + 3 - at);
    return text;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = ten;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string legacyShort = "tok|*|secret|*|1234|*|verifier|*|req|*|reqsecret";
  struct Case {
    std::string info, problem;
  };
  const std::vector<Case> cases = {
      {"", "empty: no session info string given"},
      {" \n\t", "empty: no session info string given"},
      {"dG9rZW5f!dHlwZQ==", "not Base64: '!' at position 9 of 17"},
      {"dG9r ZW5f", "not Base64: byte 0x20 at position 5 of 9"},
      {"dG9rZW5=dHlw", "not Base64: '=' at position 8 of 12"},
      {"dG9rZ", "not Base64: 5 characters do not make whole groups of four"},
      {"dG9rZW4=x", "not Base64: '=' at position 8 of 9"},
      {Base64Encode("\xff\xfe\xfd oauth_type=2"), "not UTF-8: the decoded bytes are not UTF-8 text"},
      {Base64Encode(std::string("oauth_type=2\0|*|", 16)),
       "not a session text: the decoded bytes hold a zero byte"},
      {Base64Encode(legacyShort),
       "damaged: neither an OAuth 2.0 session (no oauth_type=2) nor a legacy OAuth 1.0a session (6 of its "
       "ten "
       "pieces)"},
      {Base64Encode(replaced("access_token=" + std::string(kAccess), "access_token")),
       "damaged: the item access_token has no \"=\" and no value (the plug-in refuses the string)"},
      {Base64Encode(without("companyId=")), "damaged: missing items: companyId"},
      {Base64Encode(without("token_type=") + "|*|"), "damaged: missing items: token_type"},
      {Base64Encode("oauth_type=2"),
       "damaged: missing items: token_type, expires_in, refresh_token, x_refresh_token_expires_in, "
       "access_token, expires_on, companyId, callbackUrl, debugSession"},
      {Base64Encode(replaced("expires_on=1800003600.000000", "expires_on=soon")),
       "damaged: expires_on is not a number of seconds: soon"},
  };
  for (const Case& c : cases) {
    qsession::Inspection i = InspectSessionInfo(c.info, kNow);
    EXPECT_FALSE(i.ok) << c.info;
    EXPECT_EQ(i.problem, c.problem) << c.info;
    EXPECT_EQ(i.problem.find(kAccess), std::string::npos);
  }
}

TEST_F(InspectionTest, LegacyFormIsNamedAndItsSecretsMasked) {
  std::string legacy =
      "qyprdAccessToken0123456789abcdefghij|*|AccessSecret0123456789abcdefghij|*|9341452093841029|*|"
      "verifierCode|*|qyprdRequestToken0123456789|*|RequestSecret0123456789|*|https://link|*|"
      "http://example.com/callback|*|QBO|*|true|*|extra";
  qsession::Inspection i = InspectSessionInfo(Base64Encode(legacy), kNow);
  ASSERT_TRUE(i.ok) << i.problem;
  EXPECT_TRUE(i.legacy);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"form", "legacy OAuth 1.0a session (the plug-in migrates it to OAuth 2.0)"},
      {"AccessTokenKey", "qypr... (36 characters)"},
      {"AccessTokenSecret", "Acce... (32 characters)"},
      {"CompanyId", "9341452093841029"},
      {"OAuthVerifier", "veri... (12 characters)"},
      {"RequestTokenKey", "qypr... (27 characters)"},
      {"RequestTokenSecret", "Requ... (23 characters)"},
      {"OAuthLink", "https://link"},
      {"CallBackURL", "http://example.com/callback"},
      {"DataSource", "QBO"},
      {"isDebugSession", "true (sandbox)"},
  };
  EXPECT_EQ(i.lines, expected);
  EXPECT_EQ(qsession::MaskSecret("short1"), "(6 characters)");
  EXPECT_EQ(qsession::MaskSecret(""), "(empty)");
}

}  // namespace
