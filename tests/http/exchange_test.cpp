/*
 * Runs http::Session::Exchange against servers on the loopback interface and checks both ends: the
 * Outcome handed back and the bytes or connections the server saw. ScriptedServer plays fixed
 * bytes, for exact requests and broken answers; LocalServer runs handlers, where an answer depends
 * on the request. Two parameterised suites take their cases from tables, one for requests that
 * succeed and one for failures, and the single tests cover what lasts between exchanges:
 * connections, cookies and recovery after a timeout. An Outcome carries a response, an error, or
 * neither when time ran out. A session keeps state, so the tests make their own, except the last,
 * which puts the shared one under several threads.
 */
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "local_servers.h"
#include "platform/http/session.h"

namespace {

using http_test::LocalServer;
using http_test::ScriptedServer;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;

// Leaving out the body gives nullopt, which means no body at all; an empty string is a body of
// length zero and is sent with "Content-Length: 0".
http::Request MakeRequest(const std::string& method, const std::string& url,
                          std::optional<std::string> body = std::nullopt) {
  http::Request request;
  request.method = method;
  request.url = url;
  request.body = std::move(body);
  return request;
}

// The status is 201 and not the usual 200, so a status that was assumed and not parsed would show.
// X-Folded is one header continued on a second line; its value must come back joined by a single
// space, as "first second". The length 5 is that of "hello".
const std::string kCannedAnswer =
    "HTTP/1.1 201 Created\r\nX-Answer: one\r\nX-Folded: first\r\n  second\r\nContent-Length: 5\r\n\r\nhello";

struct SentCase {
  // Also becomes the last part of the test's name, so it must be unique within the table and made
  // of letters, digits and underscores.
  const char* name;
  std::string method;
  std::optional<std::string> body;
  http::HeaderList headers;
  std::string expectedRequestLine;
  // Whole header lines, in the order they must appear; other headers may stand between them.
  std::vector<std::string> expectedLinesInOrder;
  std::vector<std::string> absentNames;  // header names that must not be sent
  std::string expectedBody;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name where it would
// otherwise dump the object's bytes.
void PrintTo(const SentCase& c, std::ostream* out) {
  *out << c.name;
}

class ExchangeSends : public ::testing::TestWithParam<SentCase> {};

// One exchange is checked in both directions: first the parsed answer, then the raw request the
// server recorded.
TEST_P(ExchangeSends, ExactlyTheGivenRequestAndHandsBackTheAnswer) {
  const SentCase& c = GetParam();
  ScriptedServer server({kCannedAnswer});
  http::Session session;
  http::Request request;
  request.method = c.method;
  request.url = server.Url("/v3/company/1/query?query=select%20x&minorversion=55");
  request.headers = c.headers;
  request.body = c.body;

  const http::Outcome outcome = session.Exchange(request, http::SessionOptions{});

  ASSERT_TRUE(outcome.response) << outcome.error->description;
  EXPECT_EQ(outcome.response->status, 201);
  EXPECT_THAT(outcome.response->headers, ::testing::Contains(Pair("X-Answer", "one")));
  EXPECT_THAT(outcome.response->headers, ::testing::Contains(Pair("X-Folded", "first second")));
  EXPECT_EQ(outcome.response->body, "hello");

  // The server records a request before it sends the first step, so once an answer has arrived the
  // request is in the list. Exactly one entry also shows that nothing was sent twice.
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& sent = requests[0];
  const size_t headEnd = sent.find("\r\n\r\n");
  // Keeps the line break that ends the last header, so that every header line, the last included,
  // has a line break on both sides and the searches below can match whole lines.
  const std::string head = sent.substr(0, headEnd + 2);
  EXPECT_THAT(head, StartsWith(c.expectedRequestLine + "\r\n"));
  // The request line comes first in the head, so even the first header is found at a position
  // above 0.
  size_t previous = 0;
  for (const std::string& line : c.expectedLinesInOrder) {
    const size_t at = head.find("\r\n" + line + "\r\n");
    ASSERT_NE(at, std::string::npos) << line << " missing in\n" << head;
    EXPECT_GT(at, previous) << line << " out of order in\n" << head;
    previous = at;
  }
  // The line break before and the colon after tie the match to a header's name; the same word
  // inside a value does not count.
  for (const std::string& name : c.absentNames) EXPECT_THAT(head, Not(HasSubstr("\r\n" + name + ":")));
  EXPECT_EQ(sent.substr(headEnd + 4), c.expectedBody);
}

// The query is already percent-encoded and must reach the server unchanged: "%20" neither decoded
// nor encoded again.
const char* const kQueryLine = "/v3/company/1/query?query=select%20x&minorversion=55 HTTP/1.1";

// Several cases hold back what libcurl does by itself: it drops a header written with nothing
// after the colon, gives a POST a form Content-Type, and may add "Expect: 100-continue".
// Content-Length counts bytes, not characters: {"Name":"Zoë"} has 14 characters, but ë takes two
// bytes in UTF-8, hence 15. "Get" has no body and must send no Content-Length, while
// "PostEmptyBody" must send a length of 0.
INSTANTIATE_TEST_SUITE_P(
    Requests, ExchangeSends,
    ::testing::Values(
        SentCase{"Get",
                 "GET",
                 std::nullopt,
                 {{"Authorization", "Bearer abc"}, {"Accept", "application/json"}, {"X-Empty", ""}},
                 std::string("GET ") + kQueryLine,
                 {"Authorization: Bearer abc", "Accept: application/json", "X-Empty:"},
                 {"Content-Length", "Content-Type", "Expect", "Cookie"},
                 ""},
        SentCase{"PostWithBody",
                 "POST",
                 std::string("{\"Name\":\"Zoë\"}"),
                 {{"Content-Type", "application/json"}, {"Accept", "application/json"}},
                 std::string("POST ") + kQueryLine,
                 {"Content-Type: application/json", "Accept: application/json", "Content-Length: 15"},
                 {"Expect"},
                 "{\"Name\":\"Zoë\"}"},
        SentCase{"PostEmptyBody",
                 "POST",
                 std::string(),
                 {{"Content-Type", "application/octet-stream"}},
                 std::string("POST ") + kQueryLine,
                 {"Content-Type: application/octet-stream", "Content-Length: 0"},
                 {},
                 ""},
        SentCase{"PostWithoutContentTypeGetsNoneAdded",
                 "POST",
                 std::string("a=b"),
                 {},
                 std::string("POST ") + kQueryLine,
                 {"Content-Length: 3"},
                 {"Content-Type"},
                 "a=b"},
        SentCase{"OtherMethodWithBody",
                 "PUT",
                 std::string("x"),
                 {{"Content-Type", "text/plain"}},
                 std::string("PUT ") + kQueryLine,
                 {"Content-Type: text/plain", "Content-Length: 1"},
                 {},
                 "x"}),
    [](const ::testing::TestParamInfo<SentCase>& testCase) { return testCase.param.name; });

// An HTTP error status is still a complete answer: status and body come back in response, and
// error stays empty. Only a failed transfer sets error.
TEST(Exchange, ServerErrorWithBodyIsAnAnswer) {
  LocalServer server;
  server.server().Post("/invoice", [](const httplib::Request&, httplib::Response& response) {
    response.status = 500;
    response.set_content("{\"Fault\":{}}", "application/json");
  });
  server.Start();
  http::Session session;
  http::Request request = MakeRequest("POST", server.Url("/invoice"), std::string("{}"));

  const http::Outcome outcome = session.Exchange(request, http::SessionOptions{});

  ASSERT_TRUE(outcome.response);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.response->status, 500);
  EXPECT_EQ(outcome.response->body, "{\"Fault\":{}}");
}

// Alternates GET and POST on one session, so a method or body left over from one request would
// spoil the next, and a connection that was not reused would raise the counts.
TEST(Exchange, SequentialRequestsShareOneConnection) {
  LocalServer server;
  server.server().Get("/ping", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("pong", "text/plain");
  });
  server.server().Post("/ping", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.body, "text/plain");
  });
  server.Start();
  http::Session session;

  // Even rounds leave the method at its default and expect "pong", which only the GET handler
  // sends. Odd rounds post their own number: round 1 sends "n1" and must get "n1" back.
  for (int i = 0; i < 100; ++i) {
    http::Request request;
    request.url = server.Url("/ping");
    if (i % 2 == 1) {
      request.method = "POST";
      request.body = "n" + std::to_string(i);
    }
    const http::Outcome outcome = session.Exchange(request, http::SessionOptions{});
    ASSERT_TRUE(outcome.response) << "request " << i;
    ASSERT_EQ(outcome.response->body, i % 2 == 1 ? *request.body : "pong");
  }

  // Counted at both ends: by the session as connections it opened, and by the server as distinct
  // client ports.
  EXPECT_EQ(session.connectionsOpened(), 1u);
  EXPECT_EQ(server.connectionsSeen(), 1u);
}

// Covers both moments at which an answer can stall: before its first byte, and within the body
// after 3 of the 10 announced bytes. Part of an answer must not be handed back as a response.
TEST(Exchange, LateAnswerCountsAsNeitherAndTheSessionGoesOn) {
  for (const std::vector<std::string>& script :
       {std::vector<std::string>{ScriptedServer::kHold},
        std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                                 ScriptedServer::kHold}}) {
    ScriptedServer slow(script);
    LocalServer fast;
    fast.server().Get("/ok", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    fast.Start();
    // Declared after both servers, so it is destroyed before them, while they are still running.
    http::Session session;
    http::SessionOptions options;
    options.timeoutSeconds = 1;

    const http::Outcome late = session.Exchange(MakeRequest("GET", slow.Url("/slow")), options);
    EXPECT_TRUE(late.TimedOut()) << (late.error ? late.error->description : "an answer");

    // The same session must serve another host straight after the timeout, with nothing of the
    // abandoned transfer in the new answer.
    const http::Outcome next = session.Exchange(MakeRequest("GET", fast.Url("/ok")), options);
    ASSERT_TRUE(next.response);
    EXPECT_EQ(next.response->body, "ok");
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> script;  // empty: nothing listens
  std::string path;
  http::HeaderList extraHeaders;
  // A CURLcode; it is held as a long to compare with the code in the error.
  long expectedCode;
  std::string expectedText;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class ExchangeFails : public ::testing::TestWithParam<FailureCase> {};

// Every confidential value in the request, whether body, token or extra header, contains the word
// SECRET, so one search of the description covers them all.
TEST_P(ExchangeFails, WithCodeAndADescriptionNamingTheRequestButNoSecret) {
  const FailureCase& c = GetParam();
  std::optional<ScriptedServer> server;
  std::string url;
  // rfind with start position 0 can match only at the beginning, so this asks whether the path
  // starts with the prefix. For such a case no server is started and the script is not used.
  if (c.path.rfind("file:", 0) == 0 || c.path.rfind("http://", 0) == 0) {
    url = c.path;
  } else if (c.script.empty()) {
    url = "http://127.0.0.1:" + std::to_string(http_test::UnusedPort()) + c.path;
  } else {
    server.emplace(c.script);
    url = server->Url(c.path);
  }
  http::Request request = MakeRequest("POST", url, std::string("SECRET-BODY"));
  request.headers = {{"Authorization", "Bearer SECRET-TOKEN"}};
  request.headers.insert(request.headers.end(), c.extraHeaders.begin(), c.extraHeaders.end());
  http::Session session;

  const http::Outcome outcome = session.Exchange(request, http::SessionOptions{});

  ASSERT_TRUE(outcome.error);
  EXPECT_FALSE(outcome.response);
  EXPECT_EQ(outcome.error->code, c.expectedCode);
  // Only the first 60 characters of the URL are compared, because the description has to stay
  // under 1,000 characters even when the URL has millions.
  EXPECT_THAT(outcome.error->description, StartsWith("POST " + url.substr(0, 60)));
  EXPECT_THAT(outcome.error->description, HasSubstr(c.expectedText));
  EXPECT_THAT(outcome.error->description, Not(HasSubstr("SECRET")));
  EXPECT_LT(outcome.error->description.size(), 1000u);
}

// "DroppedWithoutAnswer" has a script of one empty step, not an empty script: the server accepts,
// reads the request, sends nothing and closes. "CutShort" announces 10 bytes and sends 3, hence "7
// bytes remaining". "HeaderValueWithLineBreak" has a server ready to answer, so the failure must
// come from the client's own check, and its text names the header without its value. The last case
// has a URL of 9,000,017 characters, above the 8,000,000 bytes libcurl accepts for a string
// option.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExchangeFails,
    ::testing::Values(
        FailureCase{"Refused", {}, "/x", {}, CURLE_COULDNT_CONNECT, "Couldn't connect to server"},
        FailureCase{"DroppedWithoutAnswer", {""}, "/x", {}, CURLE_GOT_NOTHING, "Empty reply from server"},
        FailureCase{"CutShort",
                    {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
                    "/x",
                    {},
                    CURLE_PARTIAL_FILE,
                    "7 bytes remaining"},
        FailureCase{"FileSchemeRefused", {}, "file:///etc/passwd", {}, CURLE_UNSUPPORTED_PROTOCOL, "file"},
        FailureCase{"HeaderValueWithLineBreak",
                    {kCannedAnswer},
                    "/x",
                    {{"X-Note", "SECRET\r\nX-Injected: 1"}},
                    CURLE_BAD_FUNCTION_ARGUMENT,
                    "X-Note"},
        FailureCase{"RefusedOptionIsAnError",
                    {},
                    "http://127.0.0.1/" + std::string(9'000'000, 'a'),
                    {},
                    CURLE_BAD_FUNCTION_ARGUMENT,
                    "could not set a transfer option"}),
    [](const ::testing::TestParamInfo<FailureCase>& testCase) { return testCase.param.name; });

TEST(Exchange, CookiesAreNeitherSentNorKeptUnlessAsked) {
  LocalServer server;
  server.server().Get("/set", [](const httplib::Request& request, httplib::Response& response) {
    response.set_header("Set-Cookie", "id=" + request.get_param_value("id") + "; Path=/");
    response.set_content("set", "text/plain");
  });
  server.server().Get("/show", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  server.Start();
  http::Session session;
  // A failed request gives "<no answer>", so it cannot pass for the empty text that /show returns
  // when no cookie was sent.
  auto fetch = [&](const std::string& path, bool noCookies) {
    http::Request request = MakeRequest("GET", server.Url(path));
    request.noCookies = noCookies;
    const http::Outcome outcome = session.Exchange(request, http::SessionOptions{});
    return outcome.response ? outcome.response->body : "<no answer>";
  };

  // With noCookies set, the cookie of the answer is not stored, so /show sees none. The second
  // /set stores id=2, which later requests send unless they set noCookies themselves.
  fetch("/set?id=1", true);
  EXPECT_EQ(fetch("/show", false), "");
  fetch("/set?id=2", false);
  EXPECT_EQ(fetch("/show", false), "id=2");
  EXPECT_EQ(fetch("/show", true), "");
  fetch("/set?id=3", true);
  // Still 2: a request with noCookies neither clears the stored cookie nor replaces it with the 3
  // it was offered.
  EXPECT_EQ(fetch("/show", false), "id=2");
}

// The plug-in's shared session, reached by several threads at once, each talking
// to one of two hosts and now and then to a closed port,
// while another thread reads the connection count. Every answer reaches the thread that asked.
TEST(Exchange, SharedSessionServesSeveralThreadsAtOnce) {
  LocalServer first;
  LocalServer second;
  for (LocalServer* server : {&first, &second}) {
    // The shared session outlives the servers: each answer closes its connection, so that no server
    // waits at its end for a kept connection to fall idle.
    server->server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_header("Connection", "close");
      response.set_content(request.body, "text/plain");
    });
    server->Start();
  }
  // Port 1 lies outside the range from which the system normally hands out free ports, so neither
  // server above can be listening on it.
  const std::string closedUrl = "http://127.0.0.1:1/echo";
  // Holds all threads back until the last one exists, so that their requests really overlap.
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  std::vector<std::thread> callers;
  // Each thread writes only its own element and the vectors are read after the joins, so they need
  // no lock.
  std::vector<int> answered(4, 0);
  std::vector<int> refused(4, 0);
  for (size_t t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      http::Session& session = http::Session::Shared();
      for (int i = 0; i < 12; ++i) {
        // Unique to the thread and round, such as "2-5", so an answer delivered to the wrong
        // caller does not match.
        const std::string body = std::to_string(t) + "-" + std::to_string(i);
        // True for rounds 3, 7 and 11, which makes 3 refused and 9 answered requests for each
        // thread.
        const bool toClosedPort = i % 4 == 3;
        // The host changes with every round, and neighbouring threads start on different ones: in
        // round 0, thread 0 asks first and thread 1 asks second.
        const std::string url =
            toClosedPort ? closedUrl : ((t + static_cast<size_t>(i)) % 2 == 0 ? first : second).Url("/echo");
        const http::Outcome outcome =
            session.Exchange(MakeRequest("POST", url, body), http::SessionOptions{});
        if (toClosedPort) {
          if (!outcome.response && outcome.error) ++refused[t];
        } else if (outcome.response && outcome.response->body == body) {
          ++answered[t];
        }
      }
    });
  }
  std::thread counter([&] {
    while (!go.load()) std::this_thread::yield();
    size_t last = 0;
    while (!done.load()) {
      // Read while the callers are opening connections; the count may stand still or rise but
      // never fall.
      const size_t now = http::Session::Shared().connectionsOpened();
      EXPECT_GE(now, last);
      last = now;
      std::this_thread::yield();
    }
  });
  // The order matters: done is set only after all callers have finished, so the counter reads
  // through the whole run, and it is joined before the test ends because it uses local variables
  // by reference.
  go = true;
  for (std::thread& caller : callers) caller.join();
  done = true;
  counter.join();
  EXPECT_EQ(answered, std::vector<int>(4, 9));
  EXPECT_EQ(refused, std::vector<int>(4, 3));
}

}  // namespace
