// Transport failures as a script sees them through the host: the URL loading system's codes with short
// texts of our own (libcurl's text only in the log), answers above the size limit, a client-credentials
// lookup that drips or is redirected off TLS, and a transport that works again right after each failure.
#include <chrono>

#include "tests/http/local_servers.h"
#include "tests/qbo/client_fixture.h"

namespace {

using http_test::ScriptedServer;

std::string CompanyInfoAnswer() {
  const std::string body = R"({"CompanyInfo":{"CompanyName":"Scripted Company"}})";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<std::string> Chunks(int count, size_t size, bool pause) {
  std::vector<std::string> steps{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"};
  char length[16];
  std::snprintf(length, sizeof length, "%zx", size);
  for (int i = 0; i < count; ++i) {
    steps.push_back(length + std::string("\r\n") + std::string(size, 'y') + "\r\n");
    if (pause) steps.push_back(ScriptedServer::kPause);
  }
  return steps;
}

class TransportFailureTest : public ClientTest {};

// Each row: how the accounting API misbehaves for a query, after it answered the session's token test.
TEST_F(TransportFailureTest, AFailedQueryCarriesThePlatformCodeAndTheTransportWorksOn) {
  struct Row {
    std::string name;
    std::vector<std::string> script;
    std::string status;
    std::string logged;  // libcurl's own text, in the log only
  };
  const std::string lost =
      "CODE: -1005\nSEVERITY: EXCEPTION\nMESSAGE: The connection to the server was lost "
      "before its answer came.\nSOURCE: KVTL_RqExecute";
  const std::string tooLarge =
      "CODE: -1103\nSEVERITY: EXCEPTION\nMESSAGE: The server's answer is larger than "
      "the size limit.\nSOURCE: KVTL_RqExecute";
  const Row rows[] = {
      {"empty reply", {""}, lost, "Empty reply from server"},
      {"cut answer", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"Q"}, lost, "bytes remaining"},
      {"bad answer",
       {"HTTP/1.1 abc\r\n\r\n"},
       "CODE: -1011\nSEVERITY: EXCEPTION\nMESSAGE: The server sent a bad answer.\nSOURCE: KVTL_RqExecute",
       "Unsupported HTTP version"},
      {"huge Content-Length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n{", ScriptedServer::kHold},
       tooLarge,
       "larger than the limit"},
      {"endless chunked answer", Chunks(400, 1024, false), tooLarge, "larger than the limit"},
      {"hang",
       {ScriptedServer::kHold},
       "CODE: -1000\nSEVERITY: EXCEPTION\nMESSAGE: Request failed, no response received from server. Please "
       "verify the request contents and try again.\nSOURCE: KVTL_RqExecute",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer api(row.script, "/companyinfo/", CompanyInfoAnswer());
    StartPlugin({{"productionBaseURL", api.Url("/production")},
                 {"maxResponseMegabytes", "0.1"},
                 {"exchangeTimeoutSeconds", "1"}});
    ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
    EXPECT_EQ(Status(), row.status);
    if (!row.logged.empty()) {
      EXPECT_NE(ReadLog().find(row.logged), std::string::npos);
    }
    // The next exchange, with the token endpoint, goes through at once.
    EXPECT_EQ(Call("KVTL_RefreshSession"), "0") << Status();
  }
}

// Each row: the lookup page of the client credentials misbehaves while an expired session loads.
TEST_F(TransportFailureTest, AFailedLookupIsReportedAsTheLookupsFailure) {
  ScriptedServer elsewhere({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nno"});
  struct Row {
    std::string name;
    std::vector<std::string> script;
    std::string message;
  };
  const Row rows[] = {
      {"drips a byte at a time", Chunks(40, 1, true),
       "The client credentials lookup failed: no complete answer came in time."},
      {"redirects to plain http",
       {"HTTP/1.1 302 Found\r\nLocation: " + elsewhere.Url("/lookup") + "\r\nContent-Length: 0\r\n\r\n"},
       "The client credentials lookup failed: the transfer did not complete."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer lookup(row.script);
    StartPlugin({{"clientLookupURL", lookup.Url("/authorize/quillmark/oauthLookup.php")},
                 {"exchangeTimeoutSeconds", "1"},
                 {"lookupFirstByteSeconds", "0.5"},
                 {"lookupInactivitySeconds", "0.5"}},
                false);
    TokenSet tokens = IssueTokens("production", -60);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadSession(SessionInfo(tokens)), "!!ERROR!!");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(Status(),
              "CODE: -1000\nSEVERITY: Error\nMESSAGE: " + row.message + "\nSOURCE: GetOAuth2ClientInfo");
    for (const RecordedRequest& r : Requests()) EXPECT_NE(r.path, "/oauth2/v1/tokens/bearer");
  }
  EXPECT_TRUE(elsewhere.requests().empty()) << "the lookup never left TLS for plain http";
}

}  // namespace
