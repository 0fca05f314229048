// The token endpoint, authorization page, lookup page, discovery documents, 401 envelopes and the OAuth 1.0a
// migration, on an emulator with its own settings file.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/text/base64.h"
#include "tests/emulator/emulator_harness.h"
#include "tests/support/scratch_dir.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace emulator_test {
namespace {

// Runs the OAuth side of the emulator on a settings file with one client for each environment and
// OAuth 1.0a keys for the sandbox. The file is written and the emulator started once for the whole
// suite, so the client names and keys used in the tests must agree with this text. Tokens come
// from the harness, the token endpoint or the migration, and company_info_status shows whether one
// is accepted by making a real read with it. The migration test takes its signatures from python's
// oauthlib, not from the emulator, and is skipped where that is not available.
const char kConfig[] = R"({
  "productionClientId": "ProdClient", "productionClientSecret": "ProdSecret",
  "sandboxClientId": "SandClient", "sandboxClientSecret": "SandSecret",
  "oauth1": {"sandbox": {"consumerKey": "qyprdSandKey", "consumerSecret": "sand consumer/secret+",
                         "token": "qyprdSandToken", "tokenSecret": "sand token secret&"}}
})";

// HTTP Basic authentication: the two parts are joined by a colon before encoding, so the id itself
// must not contain one.
std::string basic(const std::string& id, const std::string& secret) {
  return "Basic " + text::EncodeBase64(id + ":" + secret);
}

class OAuthTest : public EmulatorTest {
 public:
  static void SetUpTestSuite() {
    ScratchDir dir("qbo-emulator-oauth");  // the emulator reads its configuration at start only
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the emulator reads it.
    std::ofstream(dir.File("config.json")) << kConfig;
    StartEmulator({"--config", dir.File("config.json")});
  }

 protected:
  // The form is sent as it stands, so callers must percent-encode values that need it. An empty
  // authorization still sends the header, with an empty value.
  Answer token_request(const std::string& authorization, const std::string& form) {
    return post("/oauth2/v1/tokens/bearer", form, "application/x-www-form-urlencoded",
                {{"Authorization", authorization}, {"Accept", "application/json"}});
  }
  // The environment picks the path and the realm the company, and both must suit the token. The
  // defaults fit sandbox tokens; a production token needs both arguments.
  int company_info_status(const std::string& token, const std::string& environment = "sandbox",
                          const std::string& realm = kSandboxRealm) {
    return get("/" + environment + "/v3/company/" + realm + "/companyinfo/" + realm, {{"minorversion", "75"}},
               {{"Authorization", "Bearer " + token}})
        .status;
  }
};

TEST_F(OAuthTest, RefreshRotatesTheRefreshToken) {
  JsonPtr issued = issue_tokens("sandbox");
  std::string old_refresh = str(issued.get(), "refresh_token");
  Answer answer = token_request(basic("SandClient", "SandSecret"),
                                "grant_type=refresh_token&refresh_token=" + old_refresh);
  ASSERT_EQ(answer.status, 200) << answer.body;
  JsonPtr fresh = answer.json();
  EXPECT_EQ(str(fresh.get(), "token_type"), "bearer");
  EXPECT_EQ(json_integer_value(json_object_get(fresh.get(), "expires_in")), 3600);
  // 101 days of 86400 seconds.
  EXPECT_EQ(json_integer_value(json_object_get(fresh.get(), "x_refresh_token_expires_in")), 8726400);
  EXPECT_NE(str(fresh.get(), "refresh_token"), old_refresh);
  EXPECT_EQ(company_info_status(str(fresh.get(), "access_token")), 200);

  // Faults of the grant answer 400 and faults of the client 401. The cases with another client or
  // a wrong secret use the fresh refresh token, which has not been spent, so the token itself
  // cannot be the reason for the refusal. Bodies are compared as exact text.
  struct Refusal {
    const char* name;
    std::string authorization;
    std::string form;
    int status;
    const char* body;
  } refusals[] = {
      {"spent refresh token", basic("SandClient", "SandSecret"),
       "grant_type=refresh_token&refresh_token=" + old_refresh, 400, R"({"error":"invalid_grant"})"},
      {"unknown refresh token", basic("SandClient", "SandSecret"),
       "grant_type=refresh_token&refresh_token=AB11nope", 400, R"({"error":"invalid_grant"})"},
      {"other environment's client", basic("ProdClient", "ProdSecret"),
       "grant_type=refresh_token&refresh_token=" + str(fresh.get(), "refresh_token"), 400,
       R"({"error":"invalid_grant"})"},
      {"wrong secret", basic("SandClient", "nope"),
       "grant_type=refresh_token&refresh_token=" + str(fresh.get(), "refresh_token"), 401,
       R"({"error":"invalid_client"})"},
      {"no credentials", "", "grant_type=refresh_token&refresh_token=x", 401,
       R"({"error":"invalid_client"})"},
  };
  for (const Refusal& r : refusals) {
    Answer refused = token_request(r.authorization, r.form);
    EXPECT_EQ(refused.status, r.status) << r.name;
    EXPECT_EQ(refused.body, r.body) << r.name;
  }
}

TEST_F(OAuthTest, AuthorizationPageRedirectsWithACodeThatBuysTokensOnce) {
  httplib::Params params = {{"client_id", "SandClient"},
                            {"response_type", "code"},
                            {"scope", "com.intuit.quickbooks.accounting openid"},
                            {"redirect_uri", "https://localhost:8443/callback"},
                            {"state", "8f1c2d3e"}};
  Answer page = get("/connect/oauth2", params);
  ASSERT_EQ(page.status, 302);
  std::string location;
  for (const auto& h : page.headers) {
    if (h.first == "Location") location = h.second;
  }
  // rfind with position 0 tests for a prefix, so the code must be the first parameter after the
  // callback address.
  ASSERT_EQ(location.rfind("https://localhost:8443/callback?code=", 0), 0u) << location;
  EXPECT_NE(location.find("&state=8f1c2d3e"), std::string::npos);
  EXPECT_NE(location.find(std::string("&realmId=") + kSandboxRealm), std::string::npos);
  // The 5 skips "code=" and the value runs up to the next ampersand: "?code=AB12&state=x" gives
  // AB12.
  size_t start = location.find("code=") + 5;
  std::string code = location.substr(start, location.find('&', start) - start);

  // Names the same callback as the page request, percent-encoded because this form is written by
  // hand.
  std::string form = "grant_type=authorization_code&code=" + code +
                     "&redirect_uri=https%3A%2F%2Flocalhost%3A8443%2Fcallback";
  Answer tokens = token_request(basic("SandClient", "SandSecret"), form);
  ASSERT_EQ(tokens.status, 200) << tokens.body;
  JsonPtr json = tokens.json();
  // An id_token is expected because the scope asked for openid as well as accounting.
  EXPECT_FALSE(str(json.get(), "id_token").empty());
  EXPECT_EQ(company_info_status(str(json.get(), "access_token")), 200);
  // The very same form is sent again, so the spent code is the only difference from the request
  // that worked.
  EXPECT_EQ(token_request(basic("SandClient", "SandSecret"), form).status, 400) << "a code works once";

  // Sends the request five times, each time with another one of the parameters left out; each must
  // be refused and not redirected.
  for (const char* missing : {"client_id", "response_type", "scope", "redirect_uri", "state"}) {
    httplib::Params partial;
    for (const auto& p : params) {
      if (p.first != missing) partial.insert(p);
    }
    EXPECT_EQ(get("/connect/oauth2", partial).status, 400) << missing;
  }
  // Params is a multimap, so emplace alone would add a second client_id beside the first; the old
  // one has to go first.
  params.erase("client_id");
  params.emplace("client_id", "Stranger");
  EXPECT_EQ(get("/connect/oauth2", params).status, 400);
}

TEST_F(OAuthTest, LookupPageAndDiscoveryDocumentsPointHere) {
  Answer lookup = get("/authorize/quillmark/oauthLookup.php", {{"product", "QM"}});
  std::optional<std::string> decoded = text::DecodeBase64(lookup.body);
  // The whole body must be Base64; asserted because the decoded text is dereferenced next.
  ASSERT_TRUE(decoded) << lookup.body;
  EXPECT_EQ(
      *decoded,
      "ClientID=ProdClient|*|ClientSecret=ProdSecret|*|ClientIDDev=SandClient|*|ClientSecretDev=SandSecret");

  // Both documents must give addresses on this emulator, so that a client which follows them stays
  // with it for signing in and for tokens.
  for (const char* path :
       {"/.well-known/openid_configuration/", "/.well-known/openid_sandbox_configuration/"}) {
    Answer doc = get(path);
    ASSERT_EQ(doc.status, 200) << path;
    JsonPtr json = doc.json();
    EXPECT_EQ(str(json.get(), "token_endpoint"), emulator()->baseURL() + "/oauth2/v1/tokens/bearer");
    EXPECT_EQ(str(json.get(), "authorization_endpoint"), emulator()->baseURL() + "/connect/oauth2");
    EXPECT_TRUE(json_is_array(json_object_get(json.get(), "scopes_supported")));
  }
}

TEST_F(OAuthTest, RefusedTokensGetTheAuthenticationEnvelope) {
  JsonPtr revoked = issue_tokens("sandbox");
  ASSERT_EQ(
      post("/_emulator/tokens/revoke", "{\"access_token\":\"" + str(revoked.get(), "access_token") + "\"}")
          .status,
      200);
  JsonPtr production = issue_tokens("production");
  // A negative lifetime gives a token that has already run out, so the test need not wait or move
  // the clock.
  JsonPtr expired = issue_tokens("sandbox", -10);
  // The flag picks the answer to expect: only a token that ran out gets a detail text and has its
  // WWW-Authenticate header checked. The other three get a null detail, and so look alike to the
  // caller.
  struct Case {
    const char* name;
    std::string authorization;
    bool expired;
  } cases[] = {
      {"no header", "", false},
      {"unknown token", "Bearer " + std::string(160, 'x'), false},
      {"revoked token", "Bearer " + str(revoked.get(), "access_token"), false},
      {"expired token", "Bearer " + str(expired.get(), "access_token"), true},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    // For the case without a header nothing is sent at all, unlike an empty value.
    if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
    Answer answer = get(api("query"), {{"query", "select * from Customer"}}, headers);
    EXPECT_EQ(answer.status, 401) << c.name;
    JsonPtr json = answer.json();
    // This envelope spells "fault" and "error" in lower case, whereas the validation faults in the
    // other tests use "Fault" and "Error".
    const json_t* fault = json_object_get(json.get(), "fault");
    EXPECT_EQ(str(fault, "type"), "AUTHENTICATION") << c.name;
    const json_t* error = json_array_get(json_object_get(fault, "error"), 0);
    EXPECT_EQ(str(error, "code"), "3200");
    // A whole number here, while the fault for an empty batch carries its time as a string.
    EXPECT_TRUE(json_is_integer(json_object_get(json.get(), "time")));
    if (c.expired) {
      EXPECT_EQ(str(error, "detail").rfind("Token expired: ", 0), 0u) << answer.body;
      EXPECT_EQ(answer.headers.find("WWW-Authenticate")->second,
                "Bearer realm=\"Intuit\", error=\"invalid_token\"");
    } else {
      // The member must be there and hold null; json_is_null is false for one that is absent.
      EXPECT_TRUE(json_is_null(json_object_get(error, "detail"))) << c.name;
    }
  }
  // Shows that a good token still works after the refusals, on the production path and with that
  // environment's own realm.
  EXPECT_EQ(company_info_status(str(production.get(), "access_token"), "production", kProductionRealm), 200);
}

// The Authorization header python3-oauthlib computes for a POST to `url`, or "" when it is not available.
std::string oauthlib_header(const std::string& url, const std::string& consumer_secret,
                            const std::string& token_secret) {
  // Takes the system's python3 if it can be run, otherwise whichever one PATH finds.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The address and the two secrets come in as arguments so that a case can vary them, while the
  // key and token are fixed and must match kConfig. No body is passed to sign, so the signature
  // covers the method, the address and the OAuth parameters.
  std::string script =
      "import sys\n"
      "from oauthlib.oauth1 import Client\n"
      "c = Client('qyprdSandKey', client_secret=sys.argv[2], resource_owner_key='qyprdSandToken',\n"
      "           resource_owner_secret=sys.argv[3], signature_method='HMAC-SHA1')\n"
      "uri, headers, body = c.sign(sys.argv[1], http_method='POST', headers={'Content-Type': "
      "'application/json'})\n"
      "print(headers['Authorization'])\n";
  ScratchDir dir("qbo-emulator-oauth1");
  const std::string script_path = dir.File("sign.py");
  std::ofstream(script_path) << script;
  // Puts a word in single quotes for the shell, which would otherwise act on the blanks and
  // ampersands in the secrets. A quote inside closes the word, adds an escaped quote and opens it
  // again: a'b becomes 'a'\''b'.
  auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  // Error output is dropped, so a missing interpreter or module leaves the output empty, which the
  // caller reads as not available.
  std::string command = std::string(python) + " " + script_path + " " + quote(url) + " " +
                        quote(consumer_secret) + " " + quote(token_secret) + " 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[1024];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// `header` with the parameter `name` and its value taken out.
std::string without_parameter(std::string header, const std::string& name) {
  // The search includes the equals sign and the opening quote, so a name that is only the start of
  // a longer one does not match. A header without the parameter comes back unchanged.
  size_t at = header.find(name + "=\"");
  if (at == std::string::npos) return header;
  // The 2 steps over the equals sign and the opening quote, to the first character of the value.
  size_t end = header.find('"', at + name.size() + 2);
  size_t stop = end == std::string::npos ? header.size() : end + 1;
  // The comma goes with the parameter so that the list stays well formed: a="1", b="2" without a
  // becomes b="2" with a blank before it.
  if (stop < header.size() && header[stop] == ',') ++stop;
  header.erase(at, stop - at);
  return header;
}

TEST_F(OAuthTest, MigrationChecksTheOAuth1Signature) {
  std::string url = emulator()->baseURL() + "/v2/oauth2/tokens/migrate";
  // Both secrets hold characters that OAuth 1.0a percent-encodes when it builds the signing key,
  // so a signature made without that encoding would not match.
  std::string good = oauthlib_header(url, "sand consumer/secret+", "sand token secret&");
  if (good.rfind("OAuth ", 0) != 0) GTEST_SKIP() << "python3 with oauthlib is not available";
  std::string body =
      "{\n \"scope\":\"com.intuit.quickbooks.accounting\",\n \"redirect_uri\":\"https://example.com/cb\",\n "
      "\"client_id\": \"SandClient\",\n \"client_secret\": \"SandSecret\"\n }";
  httplib::Headers headers = {{"Authorization", good}, {"Accept", "application/json"}};
  Answer migrated = post("/v2/oauth2/tokens/migrate", body, "application/json", headers);
  ASSERT_EQ(migrated.status, 200) << migrated.body;
  JsonPtr json = migrated.json();
  // The request names no company, so the realm must come from the OAuth 1.0a token it was signed
  // with.
  EXPECT_EQ(str(json.get(), "realmId"), kSandboxRealm);
  EXPECT_EQ(company_info_status(str(json.get(), "access_token")), 200);

  // Each case changes one thing in a request that has just worked. Taking out the nonce or the
  // time stamp also spoils the signature, yet the answer must be parameter_absent, so missing
  // parameters have to be noticed before the signature is compared.
  struct Case {
    const char* name;
    std::string authorization;
    const char* problem;
  } cases[] = {
      {"wrong consumer secret", oauthlib_header(url, "other", "sand token secret&"),
       "oauth_problem=signature_invalid"},
      {"wrong token secret", oauthlib_header(url, "sand consumer/secret+", "other"),
       "oauth_problem=signature_invalid"},
      {"signed for another URL", oauthlib_header(url + "x", "sand consumer/secret+", "sand token secret&"),
       "oauth_problem=signature_invalid"},
      {"no header", "", "oauth_problem=parameter_absent"},
      {"no nonce", without_parameter(good, "oauth_nonce"), "oauth_problem=parameter_absent"},
      {"no timestamp", without_parameter(good, "oauth_timestamp"), "oauth_problem=parameter_absent"},
  };
  for (const Case& c : cases) {
    httplib::Headers h;
    if (!c.authorization.empty()) h.emplace("Authorization", c.authorization);
    Answer refused = post("/v2/oauth2/tokens/migrate", body, "application/json", h);
    EXPECT_EQ(refused.status, 401) << c.name;
    EXPECT_EQ(refused.body, c.problem) << c.name;
  }
}

TEST_F(OAuthTest, RevokingAnUnknownOrRevokedTokenIsRefused) {
  JsonPtr issued = issue_tokens("sandbox");
  httplib::Headers client = {{"Authorization", basic("SandClient", "SandSecret")}};
  std::string body = "{\"token\":\"" + str(issued.get(), "refresh_token") + "\"}";
  // The order matters: the first call uses up the token, and the same body sent again must be
  // refused just as a token that was never issued.
  EXPECT_EQ(post("/v2/oauth2/tokens/revoke", body, "application/json", client).status, 200);
  EXPECT_EQ(post("/v2/oauth2/tokens/revoke", body, "application/json", client).status, 400)
      << "already revoked";
  EXPECT_EQ(
      post("/v2/oauth2/tokens/revoke", R"({"token":"never-issued"})", "application/json", client).status,
      400);
}

}  // namespace
}  // namespace emulator_test
