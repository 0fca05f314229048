// The OAuth 1.0a signer and the legacy client that holds it, checked against python3-oauthlib: oauthlib
// verifies each header we produce and recomputes the signature for the same nonce and timestamp.
#include <gtest/gtest.h>
#include <jansson.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "qbo/oauth1_signer.h"
#include "qbo/oauth_wrapper.h"
#include "tests/qbo/fake_clock.h"

namespace {

// The tests fill this by position, in the order consumer key, consumer secret, token, token
// secret, so reordering the members would silently swap credentials in each row.
struct Secrets {
  std::string consumerKey, consumerSecret, token, tokenSecret;
};

// Names are compared exactly, case included, so a header stored as "authorization" is not found
// under the default name. The first match wins, and a missing header gives an empty string.
std::string Header(const http::Request& request, const std::string& name = "Authorization") {
  for (const auto& [n, v] : request.headers)
    if (n == name) return v;
  return "";
}

// oauthlib's view of `header` on `request`: {"verified", "signature", "params"}. Null when it cannot run.
json_t* Check(const http::Request& request, const std::string& header, const Secrets& s) {
  // mkstemp overwrites the six X's in place, which is why this is a writable array and not a
  // pointer to a literal. The file exists from here on and is removed after the script has run.
  char path[] = "/tmp/quillmark-oauth1-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return nullptr;
  close(fd);
  // Passing the credentials through a JSON file keeps quotes, spaces and ampersands in them away
  // from the shell that popen starts. json_pack copies the strings and takes only valid UTF-8. The
  // request body is not handed over, so a signature that covered it would not verify.
  json_t* input = json_pack("{s:s, s:s, s:s, s:s, s:s, s:s, s:s}", "method", request.method.c_str(), "url",
                            request.url.c_str(), "header", header.c_str(), "consumer_key",
                            s.consumerKey.c_str(), "consumer_secret", s.consumerSecret.c_str(), "token",
                            s.token.c_str(), "token_secret", s.tokenSecret.c_str());
  json_dump_file(input, path, 0);
  json_decref(input);
  std::string command = std::string("/usr/bin/python3 ") + OAUTH1_CHECK_SCRIPT + " " + path;
  std::string output;
  // popen captures standard output only. The script's exit status is not looked at: a run that
  // fails shows up below as output that does not parse as JSON.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // fread may return less than a full buffer, so exactly n bytes are appended each time. Zero
    // means end of output or an error and ends the loop.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  std::remove(path);
  // The result is a new reference that the caller must release with json_decref. Null also records
  // a failure here, yet callers still have to stop on it themselves before they go on.
  json_t* result = json_loads(output.c_str(), 0, nullptr);
  EXPECT_NE(result, nullptr) << "python3-oauthlib did not answer: " << output;
  return result;
}

// A missing member and one that is not a string both give "<absent>", so a failed comparison can
// be told apart from one with an empty string.
std::string Str(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text ? text : "<absent>";
}

bool Verified(json_t* result) {
  return json_is_true(json_object_get(result, "verified"));
}

// Verifier and callback are set although an access token is held, so the tests can see that they
// stay out of the header. The signer keeps using the clock passed in, so the clock has to outlive
// it.
OAuth1Signer MakeSigner(const Secrets& s, core::Clock& clock) {
  OAuth1Signer signer("HMAC-SHA1", s.consumerKey, s.consumerSecret, clock);
  signer.setToken(s.token, s.tokenSecret);
  signer.setVerifier("verifier-1");
  signer.setCallback("https://example.com/callback");
  signer.setHasAccessToken(true);
  return signer;
}

// Each row: credentials with reserved characters and a request URL that needs normalising.
TEST(OAuth1Signer, HeadersAgreeWithOauthlibForFixedNonceAndTimestamp) {
  struct Row {
    const char* what;
    Secrets secrets;
    std::string method, url, nonce;
    // 64 bits wide because one row uses 2147483648, which is one more than a signed 32-bit integer
    // can hold.
    int64_t timestamp;
  };
  // The literal "s\xC3\xA9" is split before "cret" because a hex escape takes every hex digit that
  // follows it, and the "c" would be read as part of the escape. Method, host case, default port
  // and fragment vary between rows, so the signer has to normalise as oauthlib does.
  const Row rows[] = {
      {"reserved characters in keys and secrets",
       {"key+/=&~", "con sumer&secret/+%", "tok=en&1 x", "token secret!*'()"},
       "POST",
       "https://Example.COM:443/v2/oauth2/tokens/migrate",
       "fixed nonce ~1",
       1700000000},
      {"query parameters: repeated, encoded, plus signs, empty and bare",
       {"qyprdKey", "s3cret", "qyprdToken", "t0ken"},
       "get",
       "http://127.0.0.1:8080/path/a%2Fb?b=2&a=x%20y&a=1&c=d+e&empty=&flag&sym=%26%3D%2B",
       "n1",
       1},
      {"default http port and upper-case host",
       {"k", "c", "t", "s"},
       "POST",
       "HTTP://HOST.Example:80/Path?Z=1#fragment",
       "abcdef0123456789",
       2147483648},
      {"UTF-8 in a secret and a query value",
       {"k\xC3\xA9y",
        "s\xC3\xA9"
        "cret",
        "t", "\xE2\x82\xAC"},
       "POST",
       "https://example.com/v2?name=%C3%A9t%C3%A9",
       "n",
       1234567890},
  };
  FakeClock clock;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    http::Request request;
    request.method = row.method;
    request.url = row.url;
    // The stale header is in lower case on purpose. The count of two after signing, together with
    // the exact-case lookup of "Authorization", shows that the old one is found without regard to
    // case.
    request.headers = {{"Content-Type", "application/json"}, {"authorization", "Bearer stale"}};
    // The body holds "&" and "=" like a form, but its content type is JSON, so none of it may
    // enter the signature as parameters.
    request.body = "{\"scope\":\"a b\",\"x\":\"1&2=3\"}";
    ASSERT_TRUE(MakeSigner(row.secrets, clock).SignWith(&request, row.nonce, row.timestamp));
    // The old Authorization header is replaced; nothing else changes.
    ASSERT_EQ(request.headers.size(), 2u);
    EXPECT_EQ(request.headers[0].first, "Content-Type");
    EXPECT_EQ(request.body, "{\"scope\":\"a b\",\"x\":\"1&2=3\"}");
    std::string header = Header(request);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    ASSERT_EQ(header.rfind("OAuth ", 0), 0u) << header;

    json_t* result = Check(request, header, row.secrets);
    ASSERT_NE(result, nullptr);
    json_t* params = json_object_get(result, "params");
    EXPECT_TRUE(Verified(result)) << header;
    EXPECT_EQ(Str(result, "signature"), Str(params, "oauth_signature"));
    EXPECT_EQ(Str(params, "oauth_signature_method"), "HMAC-SHA1");
    EXPECT_EQ(Str(params, "oauth_version"), "1.0");
    EXPECT_EQ(Str(params, "oauth_consumer_key"), row.secrets.consumerKey);
    EXPECT_EQ(Str(params, "oauth_token"), row.secrets.token);
    EXPECT_EQ(Str(params, "oauth_nonce"), row.nonce);
    EXPECT_EQ(Str(params, "oauth_timestamp"), std::to_string(row.timestamp));
    // Holding an access token, the sign-in parameters stay out.
    EXPECT_EQ(json_object_get(params, "oauth_callback"), nullptr);
    EXPECT_EQ(json_object_get(params, "oauth_verifier"), nullptr);
    json_decref(result);

    // The checker does check: another token secret does not verify.
    Secrets other = row.secrets;
    // The token secret is part of the HMAC key and is not sent in the header, so one added
    // character changes the expected signature while the header stays the same.
    other.tokenSecret += "x";
    result = Check(request, header, other);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(Verified(result));
    json_decref(result);
  }
}

// The timestamp is the signer's clock's present in whole seconds, the nonce fresh for each signature.
TEST(OAuth1Signer, SignsAtThePresentOfItsClock) {
  const Secrets s{"consumer", "consumer secret", "token", "token secret"};
  // The fraction .75 tells truncation from rounding: the first stamp must be 1700000000, where
  // rounding would give 1700000001.
  FakeClock clock(1700000000.75);
  const OAuth1Signer signer = MakeSigner(s, clock);
  std::string nonce;
  for (const char* stamp : {"1700000000", "1700003600"}) {
    SCOPED_TRACE(stamp);
    http::Request request;
    request.method = "POST";
    request.url = "https://developer.example/v2/oauth2/tokens/migrate?x=1";
    ASSERT_TRUE(signer.Sign(&request));
    json_t* result = Check(request, Header(request), s);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(Verified(result)) << Header(request);
    json_t* params = json_object_get(result, "params");
    EXPECT_EQ(Str(params, "oauth_timestamp"), stamp);
    // On the first pass the nonce to compare with is still empty; on the second it is the one from
    // the first signature. An absent nonce would read "<absent>", eight characters, and fail the
    // length check below.
    EXPECT_NE(Str(params, "oauth_nonce"), nonce);
    nonce = Str(params, "oauth_nonce");
    EXPECT_GE(nonce.size(), 16u);
    json_decref(result);
    clock.Advance(3600);
  }
}

TEST(OAuth1Signer, RefusesWhatItCannotSign) {
  const Secrets s{"k", "c", "t", "s"};
  FakeClock clock;
  // A foreign scheme, no scheme at all, an empty string and a bare path: none gives the scheme and
  // host that the signature base string needs.
  for (const char* url : {"ftp://example.com/x", "not a url", "", "/v2/oauth2/tokens/migrate"}) {
    SCOPED_TRACE(url);
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    EXPECT_FALSE(MakeSigner(s, clock).Sign(&request));
    // A refusal must leave the request as it was, with no partly built Authorization header added.
    EXPECT_EQ(request.headers.size(), 1u);
  }
  http::Request request;
  request.url = "https://example.com/";
  // The URL is a good one here, so the refusal can come only from the signature method.
  OAuth1Signer plaintext("PLAINTEXT", "k", "c", clock);
  EXPECT_FALSE(plaintext.Sign(&request));
  EXPECT_TRUE(request.headers.empty());
}

TEST(OAuthWrapper, InitialValues) {
  // The settings are shared by the process, so the value has to be in place before the wrapper is
  // constructed. It is given with https, and the callback URL expected below has http.
  platform::Settings::Current().Set("redirectPageURL", "https://vendor.example/authorize/quillmark");
  qlog::Log log;  // off
  const core::Environment environment = core::ProcessEnvironment(log);
  OAuthWrapper w(environment);
  EXPECT_EQ(w.session().CallBackURL, "http://vendor.example/authorize/quillmark");
  EXPECT_EQ(w.session().DataSource, "QBO");
  EXPECT_EQ(w.session().MINORVERSION, "30");
  EXPECT_EQ(w.error().errMsg, "Success");
  EXPECT_EQ(w.error().errSrc, "");
  EXPECT_EQ(w.error().errType, "");
  EXPECT_EQ(w.error().errCode, 0);
  EXPECT_TRUE(w.tokens().AccessTokenKey.empty() && w.tokens().AccessTokenSecret.empty() &&
              w.consumer().consumerKeySecret.empty());
  EXPECT_FALSE(w.session().isDebugSession || w.results().connected || w.results().requestSucceeded);
  EXPECT_EQ(w.results().countedEntities, 0);
  EXPECT_EQ(w.mAuth(), nullptr);
  // Puts the shared settings back for later tests. The checks above are EXPECT and not ASSERT, so
  // a failed one does not return before this line.
  platform::Settings::Current().LoadDefaults();
}

// authRequest before any setup leaves the request alone; a second setup replaces the first signer, so the
// request is signed with the credentials the object holds at that second call, at the environment's time.
TEST(OAuthWrapper, SetupTwiceSignsWithTheSecondCredentials) {
  http::Request request;
  request.method = "POST";
  request.url = "https://developer.example/v2/oauth2/tokens/migrate";
  request.headers = {{"Content-Type", "application/json"}};
  qlog::Log log;  // off
  FakeClock clock(1234567890.5);
  core::Environment environment = core::ProcessEnvironment(log);
  // The clock is replaced before the wrapper is built from the environment, so the time in the
  // signature can be predicted: 1234567890.5 is signed as 1234567890.
  environment.clock = &clock;
  OAuthWrapper w(environment);
  EXPECT_FALSE(w.authRequest(&request));
  EXPECT_EQ(request.headers.size(), 1u);

  const Secrets first{"firstKey", "first&secret", "firstToken", "first token/secret"};
  const Secrets second{"secondKey", "second+secret", "secondToken", "second=secret"};
  for (const Secrets* s : {&first, &second}) {
    w.setConsumerKey(s->consumerKey);
    w.setConsumerKeySecret(s->consumerSecret);
    LegacyTokens tokens;
    tokens.AccessTokenKey = s->token;
    tokens.AccessTokenSecret = s->tokenSecret;
    w.setTokens(tokens);
    w.setupMAuthForMigration();
  }
  ASSERT_NE(w.mAuth(), nullptr);
  EXPECT_EQ(w.mAuth()->consumerKey(), "secondKey");
  EXPECT_EQ(w.mAuth()->displayName(), "Signbird");
  ASSERT_TRUE(w.authRequest(&request));
  std::string header = Header(request);

  json_t* result = Check(request, header, second);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(Verified(result)) << header;
  json_t* params = json_object_get(result, "params");
  EXPECT_EQ(Str(params, "oauth_token"), "secondToken");
  // A fresh nonce and the present time of the environment's clock.
  EXPECT_GE(Str(params, "oauth_nonce").size(), 16u);
  EXPECT_EQ(Str(params, "oauth_timestamp"), "1234567890");
  json_decref(result);

  // The same header must fail with the first credentials; otherwise the check above could not tell
  // which signer was used.
  result = Check(request, header, first);
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(Verified(result));
  json_decref(result);

  // The copy already carries the first signature. A count that stays at two shows that signing
  // again replaces the header and does not add another.
  http::Request again = request;
  ASSERT_TRUE(w.authRequest(&again));
  EXPECT_EQ(again.headers.size(), 2u);
  EXPECT_NE(Header(again), header);  // another nonce
}

}  // namespace
