// Tokens through failures: renewed tokens survive a failed token test, every exchange renews an expired
// token first and a failed automatic refresh says why, and a call with nothing to send makes no refresh.
#include <algorithm>
#include <fstream>

#include "tests/qbo/client_fixture.h"

namespace {

// The text of a token answer for `tokens` whose access token counts as expired at once.
std::string AnswerExpiringAtOnce(const TokenSet& tokens) {
  return R"({"token_type":"bearer","expires_in":0,"refresh_token":")" + tokens.refreshToken +
         R"(","x_refresh_token_expires_in":8726400,"access_token":")" + tokens.accessToken + R"("})";
}

class TokenKeepingTest : public ClientTest {
 protected:
  void ClearFaults() {
    ASSERT_EQ(HttpCall("DELETE", Emulator().baseURL() + "/_emulator/faults").status, 200);
  }
  // Loads a session whose access token works but counts as expired: the next call that refreshes on
  // expiry does so.
  TokenSet LoadExpiringSession() {
    TokenSet tokens = IssueTokens();
    AddFault(R"({"status":200,"count":1,"body":)" + QuotedJson(AnswerExpiringAtOnce(tokens)) + "}");
    EXPECT_EQ(LoadSession(SessionInfo(tokens, {{"expires_on", "0.000000"}})), "0") << Status();
    return tokens;
  }
};

TEST_F(TokenKeepingTest, AFailedAutomaticRefreshFillsTheRecord) {
  StartPlugin({{"exchangeTimeoutSeconds", "1"}});
  struct Row {
    std::string function;
    std::vector<std::string> arguments;
    std::string fault;
    std::string status;
  };
  const std::string refused = R"({"status":400,"body":"{\"error\":\"invalid_grant\"}"})";
  const std::string late = R"({"delaySeconds":3})";
  const std::string refusedStatus =
      "CODE: -1000\nSEVERITY: Error\nMESSAGE: {\"error\":\"invalid_grant\"}\nSOURCE: refreshOAuth2Token";
  const std::string lateStatus =
      "CODE: -1000\nSEVERITY: Error\nMESSAGE: No response received from server.\nSOURCE: KVTL_RefreshSession";
  const std::string note = tempDir_ + "/note.txt";
  std::ofstream(note) << "delivered";
  const Row rows[] = {
      {"KVTL_RqExecute", {}, refused, refusedStatus},
      {"KVTL_RqExecute", {}, late, lateStatus},
      {"KVTL_SCountEntities", {"Customer"}, refused, refusedStatus},
      {"KVTL_SCountEntities", {"Customer"}, late, lateStatus},
      {"KVTL_RefreshSession", {}, refused, refusedStatus},
      {"KVTL_RefreshSession", {}, late, lateStatus},
      {"KVTL_SUploadAttachment", {"Invoice", "130", note}, refused, refusedStatus},
      {"KVTL_SDownloadAttachment", {"170", tempDir_ + "/copy.txt"}, refused, refusedStatus},
      {"KVTL_SDownloadAttachment", {"170", "", "yes"}, refused, refusedStatus},
      {"KVTL_SSendInvoice", {"130", "accounts@example.com"}, refused, refusedStatus},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function + " " + row.fault);
    LoadExpiringSession();
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    AddFault(row.fault);
    EXPECT_EQ(Call(row.function, row.arguments), "!!ERROR!!");
    EXPECT_EQ(Status(), row.status);
    RecordedRequest last = LastRequest();
    EXPECT_EQ(last.path, "/oauth2/v1/tokens/bearer") << "nothing is sent after a failed refresh";
    ClearFaults();
  }
}

// Each row: a call that reaches the accounting API. With an expired access token it renews the token first,
// as KVTL_RqExecute does, and its own exchange carries the renewed one.
TEST_F(TokenKeepingTest, EveryExchangeRenewsAnExpiredTokenFirst) {
  StartPlugin();
  const std::string note = tempDir_ + "/note.txt";
  std::ofstream(note) << "delivered";
  struct Row {
    std::string function;
    std::vector<std::string> arguments;
    std::string path;  // the end of the first API request's path
  };
  const Row rows[] = {
      {"KVTL_SUploadAttachment", {"Invoice", "130", note}, "/upload"},
      {"KVTL_SDownloadAttachment", {"170", tempDir_ + "/copy.txt"}, "/download/170"},
      {"KVTL_SDownloadAttachment", {"170", "", "yes"}, "/download/170"},
      {"KVTL_SSendInvoice", {"130", "accounts@example.com"}, "/invoice/130/send"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function + " " + std::to_string(row.arguments.size()));
    TokenSet loaded = LoadExpiringSession();
    const size_t before = Requests(5000).size();
    EXPECT_NE(Call(row.function, row.arguments), "!!ERROR!!") << Status();
    std::vector<RecordedRequest> all = Requests(5000);
    ASSERT_GE(all.size(), before + 2);
    EXPECT_EQ(all[before].path, "/oauth2/v1/tokens/bearer");
    const RecordedRequest& api = all[before + 1];
    EXPECT_EQ(api.path.substr(api.path.size() - std::min(api.path.size(), row.path.size())), row.path);
    EXPECT_NE(api.header("authorization"), "Bearer " + loaded.accessToken) << "the renewed token is sent";
  }
}

TEST_F(TokenKeepingTest, ExecutingWithoutARequestMakesNoNetworkCall) {
  StartPlugin();
  LoadExpiringSession();
  size_t before = Requests().size();
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(Status(), "CODE: -504\nSEVERITY: Error\nMESSAGE: No request started.\nSOURCE: KVTL_RqExecute");
  EXPECT_EQ(Requests().size(), before);
}

// Each row: what the company-information test meets right after a successful refresh.
TEST_F(TokenKeepingTest, RenewedTokensOutliveAFailedTokenTest) {
  StartPlugin({{"exchangeTimeoutSeconds", "1"}});
  const std::string rows[] = {
      R"({"status":500,"body":"{\"Fault\":{\"Error\":[{\"Message\":\"down\",\"code\":\"10000\"}]}}"})",
      R"({"delaySeconds":3})",
  };
  for (const std::string& fault : rows) {
    SCOPED_TRACE(fault);
    TokenSet tokens = IssueTokens("production", -60);
    AddFault(R"({"delaySeconds":0})");  // the refresh passes
    AddFault(fault);
    EXPECT_EQ(LoadSession(SessionInfo(tokens)), "!!ERROR!!");
    std::string saved = SaveSession();
    ASSERT_NE(saved, "!!ERROR!!") << Status();
    std::map<std::string, std::string> items;
    for (const auto& [key, value] : SessionItems(saved)) items[key] = value;
    EXPECT_NE(items["refresh_token"], tokens.refreshToken);
    EXPECT_NE(items["access_token"], tokens.accessToken);
    EXPECT_EQ(items["companyId"], tokens.realmId);
    // The old refresh token is spent; the saved string is the way back once the service answers again.
    ClearFaults();
    EXPECT_EQ(LoadSession(saved), "0") << Status();
    EXPECT_NE(Call("KVTL_SCountEntities", {"Customer"}), "!!ERROR!!") << Status();
  }
}

TEST_F(TokenKeepingTest, NothingIsSavedWithoutASessionOrRenewedTokens) {
  StartPlugin();
  TokenSet tokens = IssueTokens("production", -60);
  AddFault(R"({"status":400,"body":"{\"error\":\"invalid_grant\"}"})");
  EXPECT_EQ(LoadSession(SessionInfo(tokens)), "!!ERROR!!");
  EXPECT_EQ(SaveSession(), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1000\nSEVERITY: Error\nMESSAGE: Cannot save session information. Session not begun or "
            "authorized.\nSOURCE: KVTL_SSaveSessionInfo");
}

}  // namespace
