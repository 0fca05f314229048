// Loading a session saved in the older OAuth 1.0a format through the host: the signed migration request the
// emulator checks, the migrated session tested, used and saved again, and the failures of the migration.
#include <ctime>

#include "platform/text/percent.h"
#include "tests/http/local_servers.h"
#include "tests/qbo/client_fixture.h"

namespace {

// The emulator's OAuth 1.0a application and the legacy access token it accepts, per environment.
struct Legacy {
  const char* environment;
  const char* consumerKey;
  const char* consumerSecret;
  const char* token;
  const char* tokenSecret;
  const char* realm;
};
const Legacy kProduction{"production",
                         "qyprdProdConsumerKey0000000000",
                         "ProdConsumerSecret0000000000000000000000",
                         "qyprdProdAccessToken000000000000000000000000000",
                         "ProdTokenSecret0000000000000000000000000",
                         "9341452093841029"};
const Legacy kSandbox{"sandbox",
                      "qyprdSandConsumerKey0000000000",
                      "SandConsumerSecret0000000000000000000000",
                      "qyprdSandAccessToken000000000000000000000000000",
                      "SandTokenSecret0000000000000000000000000",
                      "123146096291789"};

const char kMigratePath[] = "/v2/oauth2/tokens/migrate";

std::string Item(const std::vector<std::pair<std::string, std::string>>& items, const std::string& key) {
  for (const auto& [k, v] : items)
    if (k == key) return v;
  return "<absent>";
}

std::string Body(const std::string& redirect, const std::string& id, const std::string& secret) {
  return "{\n \"scope\":\"com.intuit.quickbooks.accounting\",\n \"redirect_uri\":\"" + redirect +
         "\",\n \"client_id\": \"" + id + "\",\n \"client_secret\": \"" + secret + "\"\n }";
}

class MigrationTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    for (const Legacy* l : {&kProduction, &kSandbox}) {
      AddSecret(l->consumerSecret);
      AddSecret(l->token);
      AddSecret(l->tokenSecret);
    }
  }

  // The plug-in with the emulator's OAuth 1.0a application credentials of both environments.
  void Start(std::map<std::string, std::string> overrides = {}) {
    std::map<std::string, std::string> settings = {
        {"oauth1ConsumerKey", kProduction.consumerKey},
        {"oauth1ConsumerSecret", kProduction.consumerSecret},
        {"oauth1ConsumerKeyDev", kSandbox.consumerKey},
        {"oauth1ConsumerSecretDev", kSandbox.consumerSecret},
        {"oauth1AppToken", "0123456789abcdef0123456789abcdef0123"},
        {"oauth1AppTokenDev", "fedcba9876543210fedcba9876543210fedc"}};
    for (const auto& [name, value] : overrides) settings[name] = value;
    StartPlugin(settings);
  }

  // The legacy session text: ten pieces, with `replace` by position (0-based).
  static std::string LegacyText(const Legacy& l, const std::map<size_t, std::string>& replace = {}) {
    std::vector<std::string> pieces = {l.token,
                                       l.tokenSecret,
                                       l.realm,
                                       "verifier123",
                                       "qyprdRequestToken",
                                       "requestSecret",
                                       "https://appcenter.example/Connect/Begin",
                                       "http://example.com/cb",
                                       "QBO",
                                       l.environment == std::string("sandbox") ? "true" : "false"};
    for (const auto& [at, value] : replace) {
      if (at < pieces.size()) pieces[at] = value;
    }
    std::string text;
    for (const std::string& p : pieces) text += (text.empty() ? "" : "|*|") + p;
    return text;
  }
  std::string LoadLegacy(const std::string& text) { return LoadSession(EncodeBase64(text)); }
};

// Each row: a legacy session of one environment. The migration request is signed so that the emulator
// accepts it, the new token is tested in the session's environment, a query works, and saving gives an
// OAuth 2.0 session string.
TEST_F(MigrationTest, LegacySessionOfEachEnvironmentIsMigratedTestedUsedAndSaved) {
  struct Row {
    const char* what;
    const Legacy& legacy;
    std::string tenthPiece;
    const char* clientId;
    const char* clientSecret;
  };
  const Row rows[] = {
      {"production", kProduction, "false", kProductionClientId, kProductionClientSecret},
      {"sandbox", kSandbox, "true", kSandboxClientId, kSandboxClientSecret},
      {"TRUE in capitals counts as production", kProduction, "TRUE", kProductionClientId,
       kProductionClientSecret},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
    Start();
    ASSERT_EQ(LoadLegacy(LegacyText(row.legacy, {{9, row.tenthPiece}})), "0") << Status();

    std::vector<RecordedRequest> requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& migrate = requests[0];
    EXPECT_EQ(migrate.method, "POST");
    EXPECT_EQ(migrate.path, kMigratePath);
    EXPECT_EQ(migrate.header("content-type"), "application/json");
    EXPECT_EQ(migrate.header("accept"), "application/json");
    std::string authorization = migrate.header("authorization");
    EXPECT_EQ(authorization.rfind("OAuth ", 0), 0u) << authorization;
    EXPECT_NE(authorization.find("oauth_consumer_key=\"" + std::string(row.legacy.consumerKey) + "\""),
              std::string::npos);
    EXPECT_NE(authorization.find("oauth_token=\"" + std::string(row.legacy.token) + "\""), std::string::npos);
    EXPECT_NE(authorization.find("oauth_signature_method=\"HMAC-SHA1\""), std::string::npos);
    EXPECT_NE(authorization.find("oauth_version=\"1.0\""), std::string::npos);
    EXPECT_EQ(migrate.body, Body("https://example.com/cb", row.clientId, row.clientSecret));

    const std::string company = "/" + std::string(row.legacy.environment) + "/v3/company/" + row.legacy.realm;
    EXPECT_EQ(requests[1].path, company + "/companyinfo/" + row.legacy.realm);
    std::string bearer = requests[1].header("authorization");
    ASSERT_EQ(bearer.rfind("Bearer ", 0), 0u);

    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
    EXPECT_EQ(LastRequest().path, company + "/query");
    EXPECT_EQ(LastRequest().header("authorization"), bearer);
    EXPECT_NE(Call("KVTL_RsGetFirstFieldValue", {"DisplayName"}), "!!ERROR!!");

    auto saved = SessionItems(SaveSession());
    ASSERT_EQ(saved.size(), 10u);
    EXPECT_EQ(Item(saved, "oauth_type"), "2");
    EXPECT_EQ(Item(saved, "debugSession"),
              row.legacy.environment == std::string("sandbox") ? "true" : "false");
    EXPECT_EQ(Item(saved, "companyId"), row.legacy.realm);
    EXPECT_EQ(Item(saved, "access_token"), bearer.substr(7));
    EXPECT_EQ(Item(saved, "token_type"), "bearer");
    EXPECT_EQ(Item(saved, "expires_in"), "3600\n");  // a number of the answer keeps its line feed
    EXPECT_EQ(Item(saved, "refresh_token").rfind("AB11", 0), 0u);
    long long expiresOn = std::atoll(Item(saved, "expires_on").c_str());
    EXPECT_NEAR(static_cast<double>(expiresOn), static_cast<double>(std::time(nullptr) + 3600), 10.0);
  }
}

// Each row: the callback URL of the legacy session and the "redirect_uri" member the request carries.
TEST_F(MigrationTest, CallbackIsSentWithHttpsAndAsAJsonString) {
  struct Row {
    std::string callback;
    std::string sent;  // as written in the body
  };
  const Row rows[] = {
      {"http://example.com/cb", "https://example.com/cb"},
      {"https://example.com/cb", "https://example.com/cb"},
      {"http://example.com/cb?next=http://other.example/",
       "https://example.com/cb?next=https://other.example/"},
      // A quote or backslash in the stored callback stays inside the member.
      {"https://example.com/cb?x=\"a\\b\",\"client_id\":\"other\"",
       "https://example.com/cb?x=\\\"a\\\\b\\\",\\\"client_id\\\":\\\"other\\\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.callback);
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
    Start();
    EXPECT_EQ(LoadLegacy(LegacyText(kProduction, {{7, row.callback}})), "0") << Status();
    std::vector<RecordedRequest> requests = Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, kMigratePath);
    EXPECT_EQ(requests[0].body, Body(row.sent, kProductionClientId, kProductionClientSecret));
  }
}

// Each row: how the migration goes wrong, and the error record of the failed load. The session never
// begins, so it cannot be saved.
TEST_F(MigrationTest, FailedMigrations) {
  const std::string decodeFailure =
      "CODE: -990\nSEVERITY: Exception\nMESSAGE: Error decoding the OAuth Session Information.\nSOURCE: "
      "KVTL_SLoadSessionInfo";
  auto record = [](const std::string& message, const std::string& source = "-migrateOAuth1SessionString",
                   const std::string& type = "ERROR") {
    return "CODE: -1000\nSEVERITY: " + type + "\nMESSAGE: " + message + "\nSOURCE: " + source;
  };
  struct Row {
    const char* what;
    std::map<std::string, std::string> settings;
    std::map<size_t, std::string> pieces;  // replaced pieces of the legacy text
    std::string answer;                    // the migration endpoint's answer (a fault), or the emulator's own
    std::string status;
    size_t requests = 1;    // requests that at least reached the emulator
    std::string text = "";  // the legacy text, when not the usual one
  };
  const Row rows[] = {
      {"wrong consumer secret: the emulator rejects the signature",
       {{"oauth1ConsumerSecret", "NotTheConsumerSecret"}},
       {},
       "",
       record("oauth_problem=signature_invalid")},
      {"wrong token secret in the legacy session",
       {},
       {{1, "NotTheTokenSecret"}},
       "",
       record("oauth_problem=signature_invalid")},
      {"unknown legacy token", {}, {{0, "qyprdUnknownToken"}}, "", record("oauth_problem=token_rejected")},
      {"error answer",
       {},
       {},
       R"({"status":400,"body":"{\"error\":\"invalid_grant\"}"})",
       record("{\"error\":\"invalid_grant\"}")},
      {"\"error\" inside a value of a token answer: a fault, and the tokens stay out of the record",
       {},
       {},
       R"({"status":200,"body":"{\"token_type\":\"bearer\",\"expires_in\":3600,\"refresh_token\":\"SECRET-rt\",)"
       R"(\"access_token\":\"SECRET-at\",\"realmId\":\"9341452093841029\",\"note\":\"no terrors\"}"})",
       record("{\"token_type\":\"bearer\",\"expires_in\":3600,\"refresh_token\":\"HIDDEN\",\"access_token\":"
              "\"HIDDEN\",\"realmId\":\"9341452093841029\",\"note\":\"no terrors\"}")},
      {"answer without an access token",
       {},
       {},
       R"({"status":200,"body":"{\"token_type\":\"bearer\",\"expires_in\":3600,\"refresh_token\":\"SECRET-rt\"}"})",
       record("Failed to acquire access token. Please try authenticating again.")},
      {"empty answer", {}, {}, R"({"status":200,"body":""})", record("Reply returned from Intuit is empty.")},
      {"dropped connection",
       {},
       {},
       R"({"drop":true,"count":2})",
       record("Reply returned from Intuit is empty.")},
      {"time limit",
       {{"exchangeTimeoutSeconds", "1"}},
       {},
       R"({"delaySeconds":3})",
       record("Reply returned from Intuit is empty.")},
      {"migrated token refused by the token test",
       {},
       {},
       R"({"status":200,"body":"{\"token_type\":\"bearer\",\"expires_in\":3600,\"refresh_token\":\"SECRET-rt\",)"
       R"(\"access_token\":\"SECRET-bogus\",\"realmId\":\"9341452093841029\"}"})",
       "CODE: -1000\nSEVERITY: ",
       2},
      {"nine pieces", {}, {}, "", decodeFailure, 0, "a|*|b|*|c|*|d|*|e|*|f|*|g|*|h|*|i"},
      {"no separator at all", {}, {}, "", decodeFailure, 0, "just some text"},
  };
  for (const char* s : {"SECRET-rt", "SECRET-at", "SECRET-bogus"}) AddSecret(s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
    Start(row.settings);
    if (!row.answer.empty()) AddFault(row.answer);
    std::string text = row.text.empty() ? LegacyText(kProduction, row.pieces) : row.text;
    EXPECT_EQ(LoadLegacy(text), "!!ERROR!!");
    std::string status = Status();
    EXPECT_EQ(status.substr(0, row.status.size()), row.status) << status;
    std::vector<RecordedRequest> requests = Requests();
    if (row.requests == 0) {
      EXPECT_TRUE(requests.empty());
    } else {
      // A dropped connection may be tried again by the transport: at least the migration went out.
      ASSERT_GE(requests.size(), row.requests);
      EXPECT_EQ(requests[0].path, kMigratePath);
    }
    if (row.requests == 2) {
      EXPECT_EQ(requests[1].header("authorization"), "Bearer SECRET-bogus");
      EXPECT_NE(status.find("\nSOURCE: TestOAuth2AccessToken"), std::string::npos) << status;
      // The OAuth 1.0a session is gone once migrated: the new tokens are the only way back, so they stay
      // savable although the session did not begin.
      auto saved = SessionItems(SaveSession());
      EXPECT_EQ(Item(saved, "refresh_token"), "SECRET-rt");
      EXPECT_EQ(Item(saved, "access_token"), "SECRET-bogus");
      EXPECT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
      EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
      EXPECT_EQ(Status(),
                "CODE: -1001\nSEVERITY: Error\nMESSAGE: Session not authenticated or begun.\nSOURCE: "
                "KVTL_RqExecute");
    } else {
      EXPECT_EQ(SaveSession(), "!!ERROR!!");
    }
  }
}

// An answer without "expires_in" keeps the client's (empty) lifetime, and the expiry is the moment of the
// answer; the token still proves itself and the session begins.
TEST_F(MigrationTest, AnswerWithoutExpiresInExpiresAtOnce) {
  Start();
  TokenSet issued = IssueTokens("production");
  AddFault(R"({"status":200,"body":"{\"token_type\":\"bearer\",\"refresh_token\":\")" + issued.refreshToken +
           R"(\",\"x_refresh_token_expires_in\":8726400,\"access_token\":\")" + issued.accessToken +
           R"(\",\"realmId\":\")" + issued.realmId + R"(\"}"})");
  long long before = std::time(nullptr);
  ASSERT_EQ(LoadLegacy(LegacyText(kProduction)), "0") << Status();
  long long after = std::time(nullptr);
  auto saved = SessionItems(SaveSession());
  EXPECT_EQ(Item(saved, "expires_in"), "");
  EXPECT_EQ(Item(saved, "access_token"), issued.accessToken);
  long long expiresOn = std::atoll(Item(saved, "expires_on").c_str());
  EXPECT_GE(expiresOn, before);
  EXPECT_LE(expiresOn, after);

  // The migration's log lines, in order; the teardown checks that no token or secret is among them.
  std::string log = ReadLog();
  size_t at = 0;
  for (const char* line :
       {"-migrateOAuth1SessionString", "Parsing decoded session string", "Data received, checking for error",
        "No errors encountered, parsing the authorization elements", "Verifying access token exists",
        "Access token found, setting expiry timestamp and confirming connection",
        "Returning Successfully migrated session, returning to parent caller.", "-migrateOAuth1SessionString",
        "Session loaded successfully. Session is valid."}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

// A migration endpoint that echoes the request into its fault answer (the signed header with the legacy
// token, the body with the client secret), and names the application's consumer secret and Basic
// credential besides: none of them reaches the error record or the log.
TEST_F(MigrationTest, AFaultThatEchoesTheRequestShowsNoSecret) {
  const std::string basic = EncodeBase64(std::string(kProductionClientId) + ":" + kProductionClientSecret);
  http_test::LocalServer echo;
  echo.server().set_keep_alive_max_count(1);
  echo.server().Post(kMigratePath, [&](const httplib::Request& request, httplib::Response& response) {
    std::string text = request.method + " " + request.target + "\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\n";
    text += "\n" + request.body + "\nknown: " + kProduction.consumerSecret + " Basic " + basic;
    response.status = 400;
    response.set_content("{\"error\":\"invalid_request\",\"echo\":" + QuotedJson(text) + "}",
                         "application/json");
  });
  echo.Start();
  Start({{"migrateURL", echo.Url(kMigratePath)}});
  const std::vector<std::string> secrets = {kProductionClientSecret,
                                            kProduction.consumerSecret,
                                            kProduction.token,
                                            kProduction.tokenSecret,
                                            text::PercentEncode(kProduction.token),
                                            "qyprdRequestToken",
                                            "requestSecret",
                                            "verifier123",
                                            basic};
  for (const std::string& secret : secrets) AddSecret(secret);
  EXPECT_EQ(LoadLegacy(LegacyText(kProduction)), "!!ERROR!!");
  const std::string status = Status();
  EXPECT_NE(status.find("invalid_request"), std::string::npos) << status;
  EXPECT_NE(status.find("oauth_signature_method"), std::string::npos) << "the echo is shown: " << status;
  EXPECT_NE(status.find("HIDDEN"), std::string::npos) << status;
  for (const std::string& secret : secrets) EXPECT_EQ(status.find(secret), std::string::npos) << secret;
}

}  // namespace
