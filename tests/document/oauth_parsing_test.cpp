/*
 * Checks how ZEVAJson reads the two JSON answers of an OAuth exchange: the discovery document,
 * asked for one endpoint at a time, and the token response, turned into name=value entries. Each
 * table case builds its own ZEVAJson, so a failure status left by one text cannot reach the next.
 * The last test passes an entry on to split, which gives name and value back separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/zeva_json.h"

namespace {

const char kDiscovery[] = R"({"issuer": "https://issuer.example",
  "authorization_endpoint": "https://auth.example/connect/oauth2",
  "token_endpoint": "https://auth.example/oauth2/v1/tokens/bearer",
  "userinfo_endpoint": "https://auth.example/userinfo"})";

// issuer and userinfo_endpoint are present in kDiscovery and still give the error marker, so being
// in the document is not enough. TOKEN_ENDPOINT shows that the case of the requested name does not
// matter.
TEST(OAuthParsing, DiscoveryElement) {
  const struct {
    const char* text;
    const char* name;
    const char* result;
  } cases[] = {
      {kDiscovery, "authorization_endpoint", "https://auth.example/connect/oauth2"},
      {kDiscovery, "TOKEN_ENDPOINT", "https://auth.example/oauth2/v1/tokens/bearer"},
      {kDiscovery, "issuer", "!!ERROR!!"},
      {kDiscovery, "userinfo_endpoint", "!!ERROR!!"},
      {R"({"authorization_endpoint": "a"})", "token_endpoint", "!!ERROR!!"},
      {R"({"token_endpoint": 5})", "token_endpoint", "!!ERROR!!"},
      {R"(["token_endpoint"])", "token_endpoint", "!!ERROR!!"},
  };
  for (const auto& c : cases) {
    ZEVAJson doc;
    EXPECT_EQ(doc.GetDiscoveryElement(c.text, c.name), c.result) << c.name;
    // A refused, missing or non-string element leaves the status at Success; text that does not
    // load changes it, as the <html> case below shows.
    EXPECT_EQ(doc.GetStatus(), "Success");
  }
  ZEVAJson doc;
  EXPECT_EQ(doc.GetDiscoveryElement("<html>", "token_endpoint"), "!!ERROR!!");
  EXPECT_EQ(doc.GetStatus(), "Unhandled exception in loading JSON response document.");
}

// Numbers are expected with a newline after the digits; strings, true, false and nested JSON come
// without one, and null leaves nothing after the equals sign. A text with no members to list gives
// one error entry, not an empty list.
TEST(OAuthParsing, AuthorizationElements) {
  const struct {
    const char* name;
    const char* text;
    std::vector<std::string> entries;
    const char* status;
  } cases[] = {
      {"token answer",
       R"({"access_token": "tok", "expires_in": 3600, "token_type": "bearer"})",
       {"access_token=tok", "expires_in=3600\n", "token_type=bearer"},
       "Success"},
      {"other kinds",
       R"({"r": 1.5, "o": {"a": 1}, "a": [1, "x"], "t": true, "f": false, "n": null, "e": "a=b"})",
       {"r=1.5\n", "o={\"a\": 1}", "a=[1, \"x\"]", "t=true", "f=false", "n=", "e=a=b"},
       "Success"},
      {"empty object",
       "{}",
       {"Error parsing authorization response: Unable to get iterator for JSON document"},
       "Success"},
      {"array",
       "[1]",
       {"Error parsing authorization response: Unable to get iterator for JSON document"},
       "Success"},
      {"not JSON",
       "invalid_grant",
       {"Error parsing authorization response: unhandled exception in loading JSON document"},
       "Unhandled exception in loading JSON response document."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZEVAJson doc;
    EXPECT_EQ(doc.GetAuthorizationElements(c.text), c.entries);
    EXPECT_EQ(doc.GetStatus(), c.status);
  }
}

TEST(OAuthParsing, EntriesSplitIntoNameAndValue) {
  ZEVAJson doc;
  std::vector<std::string> pieces;
  for (const std::string& entry : doc.GetAuthorizationElements(R"({"expires_in": 3600})")) {
    ZEVAJson::split(entry, '=', pieces);
  }
  // The newline belongs to the value and survives the split, so a caller that needs the bare
  // number has to strip it.
  EXPECT_EQ(pieces, (std::vector<std::string>{"expires_in", "3600\n"}));
}

}  // namespace
