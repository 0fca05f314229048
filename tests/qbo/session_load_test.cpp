// Loading and saving the session info string through the host, against the emulator: the token test, the
// automatic refresh and its rotation, the refresh failures, unreachable endpoints and malformed strings.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include "tests/qbo/client_fixture.h"

namespace {

// A loopback port with nothing listening on it.
std::string ClosedPortURL() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system to choose a free one when the
  // socket is bound.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname needs the size of the buffer on entry and then fills in the address with the port
  // that was chosen.
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // The socket never listened, and after the close nothing is bound to the port, so connecting to
  // it is refused at once and does not run into a time limit.
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// The first match wins when a key is repeated, and "<absent>" tells a missing item from an empty
// one.
std::string Item(const std::vector<std::pair<std::string, std::string>>& items, const std::string& key) {
  for (const auto& [k, v] : items)
    if (k == key) return v;
  return "<absent>";
}

// The realm appears twice: as the company the path is under and as the id of the record that is
// read.
std::string CompanyInfoPath(const std::string& realm) {
  return "/production/v3/company/" + realm + "/companyinfo/" + realm;
}

using SessionLoadTest = ClientTest;

TEST_F(SessionLoadTest, ValidTokenIsTestedWithExactlyOneRequest) {
  StartPlugin();
  // This failure comes first so that the check after the load can show its error record has been
  // replaced.
  EXPECT_EQ(SaveSession(), "!!ERROR!!");  // nothing loaded yet
  TokenSet tokens = IssueTokens();
  ASSERT_EQ(LoadSession(SessionInfo(tokens)), "0") << Status();
  // The refused save before it does not linger in the record of a load that succeeded.
  EXPECT_NE(Status().find("MESSAGE: Success"), std::string::npos) << Status();

  std::vector<RecordedRequest> requests = Requests();
  // The expiry is still ahead, so no refresh comes before the test: the one request is the read of
  // the company info.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, CompanyInfoPath(tokens.realmId));
  EXPECT_EQ(requests[0].query, "minorversion=55");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer " + tokens.accessToken);
  EXPECT_EQ(requests[0].header("accept"), "application/json");

  // Saved right away, the session holds the ten items as they were loaded.
  auto saved = SessionItems(SaveSession());
  EXPECT_EQ(saved, ItemsFor(tokens));
}

TEST_F(SessionLoadTest, ExpiredTokenIsRefreshedThenTestedAndTheSavedSessionCarriesTheNewTokens) {
  StartPlugin();
  // The negative lifetime gives an access token that ran out a minute ago, while its refresh token
  // still works.
  TokenSet tokens = IssueTokens("production", -60);
  std::string original = SessionInfo(tokens);
  ASSERT_EQ(LoadSession(original), "0") << Status();

  std::vector<RecordedRequest> requests = Requests();
  // The order matters: the refresh has to come first, because the test is sent with the token it
  // returned.
  ASSERT_EQ(requests.size(), 2u);
  const RecordedRequest& refresh = requests[0];
  EXPECT_EQ(refresh.method, "POST");
  EXPECT_EQ(refresh.path, "/oauth2/v1/tokens/bearer");
  EXPECT_EQ(refresh.body, "grant_type=refresh_token&refresh_token=" + tokens.refreshToken);
  EXPECT_EQ(refresh.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(refresh.header("authorization"),
            "Basic " + EncodeBase64(std::string(kProductionClientId) + ":" + kProductionClientSecret));
  EXPECT_EQ(requests[1].path, CompanyInfoPath(tokens.realmId));
  // Drops the seven characters of "Bearer " to leave the new access token, which the saved session
  // must then carry.
  std::string newAccess = requests[1].header("authorization").substr(7);
  EXPECT_NE(newAccess, tokens.accessToken);

  auto saved = SessionItems(SaveSession());
  EXPECT_EQ(Item(saved, "access_token"), newAccess);
  EXPECT_NE(Item(saved, "refresh_token"), tokens.refreshToken);
  EXPECT_EQ(Item(saved, "refresh_token").rfind("AB11", 0), 0u);
  // atoll stops at the first character that is not a digit, so a fraction in the saved value does
  // no harm. The bounds allow 100 seconds to either side of one hour.
  long long expiresOn = std::atoll(Item(saved, "expires_on").c_str());
  long long now = static_cast<long long>(std::time(nullptr));
  EXPECT_GE(expiresOn, now + 3500);
  EXPECT_LE(expiresOn, now + 3700);

  // The refresh token rotated. The plug-in knows the one it spent: loading the string saved before the
  // refresh takes the renewed tokens instead of spending the old refresh token again.
  const size_t before = Requests().size();
  EXPECT_EQ(LoadSession(original), "0") << Status();
  std::vector<RecordedRequest> again = Requests();
  // One more request, not two: the token test alone. A refresh would have been recorded as well.
  ASSERT_EQ(again.size(), before + 1);
  EXPECT_EQ(again.back().path, CompanyInfoPath(tokens.realmId));
  EXPECT_EQ(again.back().header("authorization"), "Bearer " + newAccess);
  // The refresh token is the same as after the first load, so no second rotation took place.
  EXPECT_EQ(Item(SessionItems(SaveSession()), "refresh_token"), Item(saved, "refresh_token"));

  // A plug-in that never saw the refresh sends the spent token, which the service refuses.
  StartPlugin();
  // What was learned about the spent token lives in the running plug-in and not in the session
  // string: the very same string loaded without trouble a moment ago.
  EXPECT_EQ(LoadSession(original), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1000\nSEVERITY: Error\nMESSAGE: {\"error\":\"invalid_grant\"}\nSOURCE: refreshOAuth2Token");
}

TEST_F(SessionLoadTest, TokenExpiredAnswerOfTheTestRefreshesOnceWithoutASecondTest) {
  StartPlugin();
  TokenSet tokens = IssueTokens("production", -60);
  // The saved expiry claims the token still works: only the service's answer tells otherwise.
  char future[64];
  // Written with "%f", so the item has six decimals, and set an hour ahead to keep the plug-in
  // from refreshing before the test.
  std::snprintf(future, sizeof future, "%f", static_cast<double>(std::time(nullptr) + 3600));
  ASSERT_EQ(LoadSession(SessionInfo(tokens, {{"expires_on", future}})), "0") << Status();
  std::vector<RecordedRequest> requests = Requests();
  // The test is refused, the refresh follows, and there is no third request: a successful refresh
  // is accepted as proof enough that the session works.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, CompanyInfoPath(tokens.realmId));
  EXPECT_EQ(requests[1].path, "/oauth2/v1/tokens/bearer");
  EXPECT_NE(Item(SessionItems(SaveSession()), "refresh_token"), tokens.refreshToken);
}

// Each row: how the token endpoint answers a refresh of an expired session, and the error record of the
// failed load.
TEST_F(SessionLoadTest, RefreshFailures) {
  struct Row {
    const char* what;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> session;  // replaced items
    std::string fault;                           // the token endpoint's answer, or none
    std::string status;                          // the whole record, or its start when `prefix`
    bool prefix = false;
    // Read only as none or some: 0 demands that the emulator recorded nothing, any other value
    // that it recorded at least one request.
    int requests = 1;
  };
  // Picked once, before the table, because the row for the refused connection needs it as a
  // setting when its plug-in starts.
  const std::string tokenURL = ClosedPortURL() + "/oauth2/v1/tokens/bearer";
  // The exact object {"error":"invalid_grant"} is reported as it came, while the same error with
  // spaces in it is reported in words. Token values quoted in an error answer show up as HIDDEN.
  // The rows that expect no request fail earlier: one has no refresh token to send, the other has
  // its token endpoint moved away from the emulator.
  const Row rows[] = {
      {"blank refresh token",
       {},
       {{"refresh_token", ""}},
       "",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: Refresh token is invalid or blank. Please begin a new "
       "session.\nSOURCE: KVTL_RefreshSession",
       false,
       0},
      {"refused by the service",
       {},
       {{"refresh_token", "AB11spent+token&x=1"}},
       "",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: {\"error\":\"invalid_grant\"}\nSOURCE: refreshOAuth2Token"},
      {"invalid_grant without the exact error object",
       {},
       {},
       R"({"status":400,"body":"{ \"error\" : \"invalid_grant\" }"})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: OAuth problem encountered: Invalid grant sent; refresh token "
       "is "
       "invalid. Please begin a new session and try again.\nSOURCE: refreshOAuth2Token"},
      {"other invalid answer",
       {},
       {},
       R"({"status":401,"body":"{\"message\": \"invalid client\"}"})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: OAuth problem encountered:\n{\"message\": \"invalid "
       "client\"}\nSOURCE: refreshOAuth2Token"},
      {"XML error code",
       {},
       {},
       R"({"status":400,"contentType":"application/xml","body":"<Error><ErrorCode>270</ErrorCode></Error>"})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: <Error><ErrorCode>270</ErrorCode></Error>\nSOURCE: "
       "KVTL_RefreshSession"},
      {"error object quoting tokens",
       {},
       {},
       R"({"status":400,"body":"{\"error\":\"x\",\"access_token\":\"SECRET-AT-1\",\"refresh_token\":\"SECRET-RT-1\"}"})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: "
       "{\"error\":\"x\",\"access_token\":\"HIDDEN\",\"refresh_token\":"
       "\"HIDDEN\"}\nSOURCE: refreshOAuth2Token"},
      {"token answer without the four members",
       {},
       {},
       R"({"status":200,"body":"{\"access_token\":\"zz\"}"})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: Failed to parse the refresh token; response format is "
       "invalid.\nSOURCE: KVTL_RefreshSession"},
      {"empty answer",
       {},
       {},
       R"({"status":200,"body":""})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: No response received from server.\nSOURCE: "
       "KVTL_RefreshSession"},
      {"dropped connection",
       {},
       {},
       R"({"drop":true,"count":2})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: The connection to the server was lost before its answer "
       "came.\nSOURCE: KVTL_RefreshSession"},
      {"time limit",
       {{"exchangeTimeoutSeconds", "1"}},
       {},
       R"({"delaySeconds":3})",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: No response received from server.\nSOURCE: "
       "KVTL_RefreshSession"},
      {"refused connection",
       {{"tokenEndpointURL", tokenURL}},
       {},
       "",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: Could not connect to the server.\nSOURCE: KVTL_RefreshSession",
       false,
       0},
  };
  AddSecret("SECRET-AT-1");
  AddSecret("SECRET-RT-1");
  AddSecret("AB11spent+token&x=1");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The reset comes before the tokens are issued and the fault is queued, so each row sees only
    // its own requests and no fault left over from the row before.
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
    StartPlugin(row.settings);
    // An expired token sends the load to the refresh first, which is the step under test.
    TokenSet tokens = IssueTokens("production", -60);
    if (!row.fault.empty()) AddFault(row.fault);
    EXPECT_EQ(LoadSession(SessionInfo(tokens, row.session)), "!!ERROR!!");
    std::string status = Status();
    if (row.prefix)
      EXPECT_EQ(status.substr(0, row.status.size()), row.status) << status;
    else
      EXPECT_EQ(status, row.status);
    std::vector<RecordedRequest> requests = Requests();
    if (row.requests == 0)
      EXPECT_TRUE(requests.empty());
    else
      EXPECT_FALSE(requests.empty());
    // A failed refresh ends the load: the token test must not follow with a token known to have
    // expired.
    for (const RecordedRequest& r : requests) EXPECT_EQ(r.path, "/oauth2/v1/tokens/bearer");  // never tested
    EXPECT_EQ(SaveSession(), "!!ERROR!!");  // the session did not begin
  }
  // The refresh token travels form-encoded: its "+", "&" and "=" cannot add form fields.
  ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
  StartPlugin();
  TokenSet tokens = IssueTokens("production", -60);
  EXPECT_EQ(LoadSession(SessionInfo(tokens, {{"refresh_token", "AB11spent+token&x=1"}})), "!!ERROR!!");
  // In the form body "+" becomes %2B, "&" becomes %26 and "=" becomes %3D. Sent raw, the "&x=1"
  // would arrive as a field of its own.
  EXPECT_EQ(LastRequest().body, "grant_type=refresh_token&refresh_token=AB11spent%2Btoken%26x%3D1");
}

TEST_F(SessionLoadTest, UnreachableAccountingAPIFailsTheTokenTest) {
  const std::string base = ClosedPortURL() + "/production";
  // Only the accounting address is moved. The token has not expired, so no refresh is needed and
  // the test is the first thing to fail.
  StartPlugin({{"productionBaseURL", base}});
  TokenSet tokens = IssueTokens();
  EXPECT_EQ(LoadSession(SessionInfo(tokens)), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1000\nSEVERITY: Info\nMESSAGE: Could not connect to the server.\nSOURCE: "
            "TestOAuth2AccessToken");
  // A token that could not be tested does not count as a session, so there is nothing to save.
  EXPECT_EQ(SaveSession(), "!!ERROR!!");
}

TEST_F(SessionLoadTest, ClientCredentialsComeFromTheLookupPageWhenNotConfigured) {
  StartPlugin({}, false);
  TokenSet tokens = IssueTokens("sandbox", -60);
  ASSERT_EQ(LoadSession(SessionInfo(tokens)), "0") << Status();
  std::vector<RecordedRequest> requests = Requests();
  // The lookup is one request more than a refresh usually takes. It has to come first, since the
  // refresh authenticates with the client id and secret it returns. The sandbox tokens also lead
  // to the sandbox pair and to the sandbox company path.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/authorize/quillmark/oauthLookup.php");
  EXPECT_EQ(requests[1].path, "/oauth2/v1/tokens/bearer");
  EXPECT_EQ(requests[1].header("authorization"),
            "Basic " + EncodeBase64(std::string(kSandboxClientId) + ":" + kSandboxClientSecret));
  EXPECT_EQ(requests[2].path, "/sandbox/v3/company/" + tokens.realmId + "/companyinfo/" + tokens.realmId);
}

// Values are everything after the first "=": a callback URL with its own query survives a load and a save.
TEST_F(SessionLoadTest, ItemValuesKeepTheirOwnEqualsSigns) {
  StartPlugin();
  TokenSet tokens = IssueTokens();
  // The value has three "=" of its own. Cutting the item at the last one would leave "1" as the
  // value and the rest as the key.
  const std::string callback = "https://example.com/cb?state=a=b&x=1";
  ASSERT_EQ(LoadSession(SessionInfo(tokens, {{"callbackUrl", callback}})), "0") << Status();
  EXPECT_EQ(Item(SessionItems(SaveSession()), "callbackUrl"), callback);
}

// Each row: a session info string that is not a usable session, and what the failed load reports.
TEST_F(SessionLoadTest, MalformedSessionStrings) {
  StartPlugin();
  TokenSet tokens = IssueTokens();
  auto items = ItemsFor(tokens);
  // Works on a copy, so the rows do not affect one another. Adding the extra item in front or
  // behind decides which of two equal keys is the later one.
  auto with = [&](std::vector<std::pair<std::string, std::string>> more, bool first) {
    auto all = items;
    all.insert(first ? all.begin() : all.end(), more.begin(), more.end());
    return EncodeBase64(Join(all));
  };
  // All the regular items are present, but one more without "=" is enough to have the whole string
  // refused.
  std::string withoutEquals = Join(items) + "|*|access_token";
  const std::string decodeFailure =
      "CODE: -990\nSEVERITY: Exception\nMESSAGE: Error decoding the OAuth Session Information.\nSOURCE: "
      "KVTL_SLoadSessionInfo";
  struct Row {
    const char* what;
    std::string info;
    std::string status;  // "" when the load succeeds; else the record's start
    std::string part;    // and a part of it
  };
  // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so that row decodes from
  // Base64 and fails only as text. With items missing, parsing succeeds and the refresh is what
  // fails. Of a repeated item the last one counts: a bogus token at the end reaches the service
  // and is refused, one at the front is overridden.
  const Row rows[] = {
      {"not Base64", "%%%% not base64 %%%%", decodeFailure, {}},
      {"empty", "", decodeFailure, {}},
      {"invalid UTF-8",
       EncodeBase64("\xC3\x28" + Join(items)),
       "CODE: -1000\nSEVERITY: EXCEPTION\nMESSAGE: Session info string is invalid. Please specify a valid "
       "session "
       "info string.\nSOURCE: SLoadSessionInfo",
       {}},
      {"items missing",
       EncodeBase64("companyId=" + tokens.realmId + "|*|oauth_type=2"),
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: Refresh token is invalid or blank. Please begin a new "
       "session.\nSOURCE: KVTL_RefreshSession",
       {}},
      {"item without =", EncodeBase64(withoutEquals), decodeFailure, {}},
      {"repeated item, the later one bogus", with({{"access_token", "bogus"}}, false),
       "CODE: -1000\nSEVERITY: ",
       "AuthenticationFailed; errorCode=003200; statusCode=401\",\"detail\":\"Malformed bearer token: too "
       "short or too long\",\"code\":\"3200\",\"element\":null}],\"type\":\"AUTHENTICATION\"}"},
      {"repeated item, the later one valid", with({{"access_token", "bogus"}}, true), "", {}},
  };
  // One plug-in serves all the rows, so the last row also shows that the failed loads before it do
  // not stand in the way of a good one.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string result = LoadSession(row.info);
    std::string status = Status();
    if (row.status.empty()) {
      EXPECT_EQ(result, "0") << status;
    } else {
      EXPECT_EQ(result, "!!ERROR!!");
      EXPECT_EQ(status.substr(0, row.status.size()), row.status) << status;
      // An empty part is found at position 0 in any record, so rows without one pass this check.
      EXPECT_NE(status.find(row.part), std::string::npos) << status;
    }
  }
}

}  // namespace
