// A server that echoes the request in its error answer: the session's credentials it sends back reach
// neither the log nor the error record.
#include <fstream>

#include "platform/text/percent.h"
#include "tests/http/local_servers.h"
#include "tests/qbo/client_fixture.h"

namespace {

// The request as received: request line, headers and body.
std::string Echo(const httplib::Request& request) {
  std::string text = request.method + " " + request.target + "\n";
  for (const auto& [name, value] : request.headers) text += name + ": " + value + "\n";
  return text + "\n" + request.body;
}

// A JSON string of `text`, with "/" written "\/" as some servers do.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The escaped slash matters for credentials in Base64, whose alphabet includes "/": a secret
    // holding "ab/c" arrives as "ab\/c", so a plain search of the raw answer would not find it.
    if (c == '"' || c == '\\' || c == '/') out += '\\';
    // A raw line break is not allowed inside a JSON string, so it becomes a backslash and an "n",
    // and the character itself is skipped.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

class EchoSecretsTest : public ClientTest {};

TEST_F(EchoSecretsTest, EchoedCredentialsAreHidden) {
  http_test::LocalServer echo;
  echo.server().set_keep_alive_max_count(1);  // no idle connection holds the server at its stop
  // The handler below reads this flag by reference on each request. It stays false while the
  // session is first loaded, which must succeed, and turns true for the last row.
  bool echoTokenTest = false;
  echo.server().Get(".*/companyinfo/.*", [&](const httplib::Request& request, httplib::Response& response) {
    if (echoTokenTest)
      response.set_content("Unexpected: " + Echo(request), "text/plain");
    else
      response.set_content(R"({"CompanyInfo":{"CompanyName":"Echo"}})", "application/json");
  });
  // The echo goes into the fault's Detail, inside an otherwise well-formed JSON fault, while the
  // token endpoint below puts it beside an OAuth error.
  auto fault = [](const httplib::Request& request, httplib::Response& response) {
    response.status = 400;
    response.set_content(R"({"Fault":{"Error":[{"Message":"echo","Detail":)" + JsonString(Echo(request)) +
                             R"(,"code":"2010"}],"type":"ValidationFault"}})",
                         "application/json");
  };
  echo.server().Get(".*/query", fault);
  echo.server().Post(".*/customer", fault);
  echo.server().Post(".*/upload", fault);
  echo.server().Post(".*/download/.*", fault);
  echo.server().Post("/token", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 400;
    response.set_content(R"({"error":"invalid_request","echo":)" + JsonString(Echo(request)) + "}",
                         "application/json");
  });
  echo.Start();
  StartPlugin({{"productionBaseURL", echo.Url("/production")}, {"tokenEndpointURL", echo.Url("/token")}});
  TokenSet tokens = IssueTokens();
  ASSERT_EQ(LoadSession(SessionInfo(tokens)), "0") << Status();
  // The same credential can travel in several forms, and each is searched for by itself: the
  // refresh token plain and percent-encoded as in a form body, the client secret plain and within
  // the Base64 of "id:secret" that Basic authentication sends.
  const std::vector<std::string> secrets = {
      tokens.accessToken, tokens.refreshToken, text::PercentEncode(tokens.refreshToken),
      kProductionClientSecret,
      EncodeBase64(std::string(kProductionClientId) + ":" + kProductionClientSecret)};
  for (const std::string& secret : secrets) AddSecret(secret);
  const std::string upload = tempDir_ + "/echo-note.txt";
  // The temporary stream closes at the end of this statement, so the note is complete on disk
  // before the upload row names it.
  std::ofstream(upload) << "a note";
  struct Row {
    std::string name;
    std::vector<std::string> call;
  };
  const Row rows[] = {
      {"a create", {"KVTL_RqExecute"}},
      {"a count", {"KVTL_SCountEntities", "Customer"}},
      {"a refresh", {"KVTL_RefreshSession"}},
      {"an upload", {"KVTL_SUploadAttachment", "Customer", "58", upload}},
      {"a download link", {"KVTL_SDownloadAttachment", "7", upload + ".copy"}},
      {"the token test", {"KVTL_SLoadSessionInfo"}},
  };
  // The row that loads a session must stay last, since it switches the company answer to an echo
  // and nothing switches it back.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Customer"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"DisplayName", "Echo"}), "0");
    std::vector<std::string> arguments(row.call.begin() + 1, row.call.end());
    if (row.call[0] == "KVTL_SLoadSessionInfo") {
      echoTokenTest = true;
      arguments = {SessionInfo(tokens)};
    }
    EXPECT_EQ(Call(row.call[0], arguments), "!!ERROR!!");
    const std::string status = Status();
    // The mask must be present as well as the secrets absent: a record that had simply dropped the
    // echoed text would pass the search below without proving that anything was hidden.
    EXPECT_NE(status.find("HIDDEN"), std::string::npos) << status;
    for (const std::string& secret : secrets) EXPECT_EQ(status.find(secret), std::string::npos) << status;
  }
}

}  // namespace
