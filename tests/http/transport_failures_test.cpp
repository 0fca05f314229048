// Every kind of transport failure, each followed by a good exchange on the same session: the failure is
// reported in the URL loading system's numbering, and the session stays usable whatever went wrong.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "local_servers.h"
#include "platform/http/session.h"
#include "platform/http/url_error.h"

namespace {

using http_test::LocalServer;
using http_test::ScriptedServer;

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// 200 chunks of 1024 bytes (hexadecimal 400) make 204800 bytes, and no closing zero chunk follows.
// Sixteen chunks fill the 16384-byte limit used below exactly, so the seventeenth crosses it.
std::vector<std::string> EndlessChunks() {
  std::vector<std::string> steps{kChunkedHead};
  for (int i = 0; i < 200; ++i) steps.push_back("400\r\n" + std::string(1024, 'y') + "\r\n");
  return steps;
}

TEST(TransportFailures, EachKindIsNumberedAndTheSessionStaysUsable) {
  // Lives through all rows: it answers the ping after each failure, and its plain port also serves
  // as the target for the row that speaks TLS to it.
  LocalServer good;
  good.server().Get("/ping", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("pong", "text/plain");
  });
  good.Start();
  struct Row {
    std::string name;
    std::optional<std::vector<std::string>> script;  // none: `url` as given
    std::string url;
    long urlCode;  // 0: no error, the time limit passed
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(http_test::UnusedPort()) + "/x";
  // The .invalid domain is reserved and does not resolve. The two rows with a Content-Length over
  // the limit differ in what follows: one sends 20000 bytes against a limit of 16384, the other
  // holds after "abc" and must be refused on the header alone, long before its 10 seconds are
  // over.
  const Row rows[] = {
      {"refused", std::nullopt, refused, http::kUrlErrorCannotConnectToHost},
      {"unknown host", std::nullopt, "http://nothing.invalid/x", http::kUrlErrorCannotFindHost},
      {"empty reply", std::vector<std::string>{""}, "", http::kUrlErrorNetworkConnectionLost},
      {"cut body", std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"}, "",
       http::kUrlErrorNetworkConnectionLost},
      {"bad status line", std::vector<std::string>{"HTTP/1.1 abc\r\n\r\n"}, "",
       http::kUrlErrorBadServerResponse},
      {"huge Content-Length",
       std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nabc",
                                ScriptedServer::kHold},
       "", http::kUrlErrorDataLengthExceedsMaximum},
      {"body above the limit",
       std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'z')},
       "", http::kUrlErrorDataLengthExceedsMaximum},
      {"endless chunked body", EndlessChunks(), "", http::kUrlErrorDataLengthExceedsMaximum},
      {"TLS spoken to a plain server", std::nullopt, good.Url("/ping", "https"),
       http::kUrlErrorSecureConnectionFailed},
      {"hang", std::vector<std::string>{ScriptedServer::kHold}, "", 0},
  };
  // One session for all rows, so damage left by any failure would show up in the ping or in a
  // later row.
  http::Session session;
  http::SessionOptions options;
  options.maxResponseBytes = 16 * 1024;
  for (const Row& row : rows) {
    // Only the hang waits out the limit; every other row ends on its own long before a generous one, so a
    // slow machine (or a sanitizer) cannot turn its error into a time-out.
    options.timeoutSeconds = row.urlCode == 0 ? 0.25 : 10;
    SCOPED_TRACE(row.name);
    // Scoped to one turn of the loop: the scripted server exists until the ping is done and is
    // gone before the next row starts its own.
    std::optional<ScriptedServer> server;
    std::string url = row.url;
    if (row.script) {
      server.emplace(*row.script);
      url = server->Url("/x");
    }
    http::Request request;
    request.url = url;

    const http::Outcome failed = session.Exchange(request, options);

    EXPECT_FALSE(failed.response);
    // A passed time limit is reported through TimedOut and has no URL error code to compare, hence
    // the separate branch.
    if (row.urlCode == 0) {
      EXPECT_TRUE(failed.TimedOut());
    } else {
      // Must be an assertion that stops the test, because the next lines dereference the error.
      ASSERT_TRUE(failed.error);
      EXPECT_EQ(http::ToUrlError(*failed.error).code, row.urlCode) << failed.error->description;
      EXPECT_FALSE(http::ToUrlError(*failed.error).description.empty());
    }
    http::Request ping;
    ping.url = good.Url("/ping");
    // Runs under the same options as the failure, so after the hang the ping has to finish within
    // 0.25 seconds.
    const http::Outcome next = session.Exchange(ping, options);
    ASSERT_TRUE(next.response) << (next.error ? next.error->description : "no answer");
    EXPECT_EQ(next.response->body, "pong");
  }
}

// The size limit is inclusive: 4096 bytes against a limit of 4096 are delivered complete, and only
// a larger body is an error.
TEST(TransportFailures, AnAnswerAtTheLimitArrivesWhole) {
  ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'a')});
  http::Session session;
  http::SessionOptions options;
  options.maxResponseBytes = 4096;
  http::Request request;
  request.url = server.Url("/x");
  const http::Outcome outcome = session.Exchange(request, options);
  ASSERT_TRUE(outcome.response) << (outcome.error ? outcome.error->description : "no answer");
  EXPECT_EQ(outcome.response->body, std::string(4096, 'a'));
}

}  // namespace
