// The session text as a function of its items: what is written, what is read back, and the legacy form.
#include "qbo/session_text.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionTextTest, WritesTheTenItemsInOrder) {
  SessionItems items;
  items.tokenType = "bearer";
  // The line feed belongs to the value and is written unchanged, so in the expected text it stands
  // before the next separator.
  items.expiresIn = "3600\n";
  items.refreshToken = std::string("R1");
  items.refreshTokenExpiresIn = "8726400\n";
  items.accessToken = std::string("A1");
  items.companyId = "123";
  items.callbackUrl = "https://example.com/cb?a=b";
  items.debugSession = true;
  // Neither expiresOn nor the OAuth type is set above, so their defaults show: an expiry of
  // 0.000000 and oauth_type=2.
  EXPECT_EQ(
      FormatSessionText(items).value(),
      "token_type=bearer|*|expires_in=3600\n|*|refresh_token=R1|*|x_refresh_token_expires_in=8726400\n|*|"
      "access_token=A1|*|expires_on=0.000000|*|companyId=123|*|callbackUrl=https://example.com/cb?a=b|*|"
      "oauth_type=2|*|debugSession=true");
  items.expiresOn = 1800003600;
  items.debugSession = false;
  std::string text = FormatSessionText(items).value();
  // The separators on both sides pin the whole item, so extra digits would fail. debugSession is
  // the last item and has none after it.
  EXPECT_NE(text.find("|*|expires_on=1800003600.000000|*|"), std::string::npos);
  EXPECT_NE(text.find("|*|debugSession=false"), std::string::npos);
}

TEST(SessionTextTest, ReadsItemsAsTheLoaderTakesThem) {
  SessionTextReading r;
  std::string error;
  ASSERT_TRUE(
      ParseSessionText("oauth_type=2|*|expires_on=1799999875.9|*|debugSession=1|*|callbackUrl=x=y|*|"
                       "other|*|access_token=A|*|access_token=B|*|debugSession=TRUE",
                       &r, &error));
  // Eight pieces give seven entries: repeated items are listed each time, in text order, and
  // "other" is only counted as unknown.
  EXPECT_EQ(r.read, (std::vector<SessionItem>{SessionItem::kOAuthType, SessionItem::kExpiresOn,
                                              SessionItem::kDebugSession, SessionItem::kCallbackUrl,
                                              SessionItem::kAccessToken, SessionItem::kAccessToken,
                                              SessionItem::kDebugSession}));
  EXPECT_EQ(r.unknown, 1u);
  EXPECT_TRUE(r.items.isOAuth2);
  EXPECT_EQ(r.items.expiresOn, 1799999875);     // the fraction dropped
  EXPECT_EQ(r.items.callbackUrl, "x=y");        // everything after the first "="
  EXPECT_EQ(r.items.accessToken.value(), "B");  // a later item wins
  EXPECT_FALSE(r.items.debugSession);           // "TRUE" is not the sandbox; "1" was
  // The text as written is kept beside the converted number, so the fraction is still available
  // here.
  EXPECT_EQ(r.written[static_cast<size_t>(SessionItem::kExpiresOn)].value(), "1799999875.9");
  EXPECT_FALSE(r.Has(SessionItem::kTokenType));

  // An unknown name without "=" is passed over, but a known one ends the parse with an error. The
  // reused reading holds only token_type: earlier results are cleared and companyId is never
  // reached.
  ASSERT_FALSE(ParseSessionText("token_type=bearer|*|x|*|access_token|*|companyId=1", &r, &error));
  EXPECT_EQ(error, "the item access_token has no \"=\" and no value");
  EXPECT_EQ(r.read, std::vector<SessionItem>{SessionItem::kTokenType});
}

TEST(SessionTextTest, LegacyFormByItsTenPieces) {
  const std::string ten = "AT|*|AS|*|123|*|V|*|RT|*|RS|*|link|*|http://cb|*|QBO|*|true";
  EXPECT_TRUE(IsLegacySessionText(ten));
  EXPECT_FALSE(IsLegacySessionText("x|*|oauth_type=2"));
  LegacySessionText legacy;
  // Ten pieces are the minimum; an eleventh does not make the parse fail.
  ASSERT_TRUE(ParseLegacySessionText(ten + "|*|extra", &legacy));
  EXPECT_EQ(legacy.accessTokenKey.value(), "AT");
  EXPECT_EQ(legacy.requestTokenSecret.value(), "RS");
  EXPECT_EQ(legacy.callBackUrl, "http://cb");
  EXPECT_EQ(legacy.debugSession, "true");
  EXPECT_EQ(SessionTextPieceCount("a|*|b|*|c"), 3u);
  // The count is separators plus one, so empty text is one empty piece.
  EXPECT_EQ(SessionTextPieceCount(""), 1u);
  EXPECT_FALSE(ParseLegacySessionText("a|*|b|*|c", &legacy));
}

}  // namespace
