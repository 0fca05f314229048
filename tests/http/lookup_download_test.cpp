/*
 * Runs http::LookupDownload against servers on this machine and checks how the download ends and
 * which bytes it hands back. A LocalServer gives real HTTP or HTTPS answers for the redirect test,
 * while a ScriptedServer plays raw response pieces, holds and pauses to produce time-outs, cut
 * bodies and oversized answers. The tests start from ShortLimits and set further limits where they
 * need them. A server object has to outlive the call, because the URL points at it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "local_servers.h"
#include "platform/http/lookup_download.h"
#include "test_certificates.h"
#include "tests/support/scratch_dir.h"

namespace {

using http::DownloadEnd;
using http_test::LocalServer;
using http_test::ScriptedServer;

// Half a second for either wait keeps the scripts that hold the connection quick to fail. The
// other limits stay at their defaults unless a test sets them.
http::LookupLimits ShortLimits() {
  http::LookupLimits limits;
  limits.firstByteSeconds = 0.5;
  limits.betweenReadsSeconds = 0.5;
  return limits;
}

// Each row: the scheme of the server, which redirects to a path of its own. The lookup's answer holds
// client secrets, so a redirect is followed to https only.
TEST(LookupDownload, FollowsRedirectsToHttpsOnlySendsTheFormTypeAndKeepsAnyBody) {
  ScratchDir dir;
  const http_test::TestCertificate certificate =
      http_test::MakeSelfSignedCertificate(dir.path(), "loopback", "IP:127.0.0.1,DNS:localhost");
  struct Row {
    std::string scheme;
    DownloadEnd end;
    std::string bytes;
  };
  // The length 8 counts seven written characters and the literal's own closing NUL, so the
  // expected body holds a NUL in the middle and another at the end. A result cut at the first NUL
  // would not match.
  const Row rows[] = {
      {"https", DownloadEnd::Completed,
       "application/x-www-form-urlencoded; charset=utf-8|QM" + std::string("|\xC3\xA9\0end", 8)},
      {"http", DownloadEnd::StreamError, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scheme);
    // Both branches convert to a pointer to the common httplib::Server base, so one LocalServer
    // type covers both schemes.
    LocalServer server(row.scheme == "https"
                           ? std::make_unique<httplib::SSLServer>(certificate.certificateFile.c_str(),
                                                                  certificate.keyFile.c_str())
                           : std::make_unique<httplib::Server>());
    // The redirect target has no scheme or host, so it inherits those of the request: the https
    // row stays on https and completes, while the http row is sent to http again and must end as
    // StreamError with no bytes.
    server.server().Get("/start", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/authorize/oauthLookup.php?code=QM");
    });
    server.server().Get(
        "/authorize/oauthLookup.php", [](const httplib::Request& request, httplib::Response& response) {
          response.status = 404;  // never judged: the body is the answer
          // Echoing the request header and the code parameter makes the body prove two things at
          // once: that the form type was sent on the redirected request and that the query string
          // survived the redirect.
          response.set_content(request.get_header_value("Content-Type") + "|" +
                                   request.get_param_value("code") + std::string("|\xC3\xA9\0end", 8),
                               "text/plain");
        });
    server.Start();
    http::LookupLimits limits = ShortLimits();
    limits.caBundle = certificate.certificateFile;

    const http::LookupResult result = http::LookupDownload(server.Url("/start", row.scheme), limits);

    EXPECT_EQ(result.end, row.end);
    EXPECT_EQ(result.bytes, row.bytes);
  }
}

struct EndingCase {
  const char* name;
  // An empty vector differs from none: the server then accepts the connection and closes it
  // without sending a byte.
  std::optional<std::vector<std::string>> script;  // none: nothing listens
  DownloadEnd expectedEnd;
  std::string expectedBytes;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class LookupDownloadEnds : public ::testing::TestWithParam<EndingCase> {};

TEST_P(LookupDownloadEnds, AsTheServerBehaves) {
  const EndingCase& c = GetParam();
  // Declared outside the if so that the server is still running when the download below uses its
  // URL.
  std::optional<ScriptedServer> server;
  std::string url = "http://127.0.0.1:" + std::to_string(http_test::UnusedPort()) + "/lookup";
  if (c.script) {
    server.emplace(*c.script);
    url = server->Url("/lookup");
  }

  const http::LookupResult result = http::LookupDownload(url, ShortLimits());

  EXPECT_EQ(result.end, c.expectedEnd);
  EXPECT_EQ(result.bytes, c.expectedBytes);
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Bytes that arrived before a failure are kept: with 3 of 10 promised bytes sent, both the hold
// and the cut connection give "abc", and only the end value tells them apart. The steady case has
// four pauses, and it completes because the wait starts afresh with arriving data. The names
// become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Endings, LookupDownloadEnds,
    ::testing::Values(
        EndingCase{"NoFirstByte", std::vector<std::string>{ScriptedServer::kHold},
                   DownloadEnd::InactivityTimeout, ""},
        EndingCase{
            "HeadersButNoBodyByte",
            std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", ScriptedServer::kHold},
            DownloadEnd::InactivityTimeout, ""},
        EndingCase{"PauseBetweenReads",
                   std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                                            ScriptedServer::kHold},
                   DownloadEnd::InactivityTimeout, "abc"},
        EndingCase{
            "SlowButSteadyOutlastsEachLimit",
            std::vector<std::string>{kChunkedHead, "2\r\nab\r\n", ScriptedServer::kPause, "2\r\ncd\r\n",
                                     ScriptedServer::kPause, "2\r\nef\r\n", ScriptedServer::kPause,
                                     "2\r\ngh\r\n", ScriptedServer::kPause, "0\r\n\r\n"},
            DownloadEnd::Completed, "abcdefgh"},
        EndingCase{"CutShort", std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
                   DownloadEnd::StreamError, "abc"},
        EndingCase{"DroppedWithoutAnswer", std::vector<std::string>{}, DownloadEnd::StreamError, ""},
        EndingCase{"Refused", std::nullopt, DownloadEnd::StreamError, ""}),
    [](const ::testing::TestParamInfo<EndingCase>& testCase) { return testCase.param.name; });

// A page that keeps every pause under the inactivity limits is still ended by the overall limit, and an
// answer above the size limit ends the download however it is framed.
TEST(LookupDownload, OverallAndSizeLimitsEndEveryDownload) {
  std::vector<std::string> drip{kChunkedHead};
  for (int i = 0; i < 40; ++i) {
    drip.push_back("1\r\nx\r\n");
    drip.push_back(ScriptedServer::kPause);
  }
  std::vector<std::string> endless{kChunkedHead};
  // Chunk sizes are hexadecimal, so 400 announces 1024 bytes. 64 chunks make 65536 bytes, four
  // times the 16384-byte limit set below, and no length is declared up front.
  for (int i = 0; i < 64; ++i) endless.push_back("400\r\n" + std::string(1024, 'y') + "\r\n");
  struct Row {
    std::string name;
    std::vector<std::string> script;
    DownloadEnd end;
  };
  const Row rows[] = {
      {"drip", drip, DownloadEnd::InactivityTimeout},
      {"chunked past the size limit", endless, DownloadEnd::StreamError},
      {"huge Content-Length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nabc", ScriptedServer::kHold},
       DownloadEnd::StreamError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.script);
    http::LookupLimits limits = ShortLimits();
    limits.overallSeconds = 1.0;
    limits.maxBytes = 16 * 1024;
    const auto start = std::chrono::steady_clock::now();

    // For the huge Content-Length the script holds after "abc", so waiting for more would end as
    // InactivityTimeout. The expected StreamError shows that the declared length alone ends the
    // download.
    const http::LookupResult result = http::LookupDownload(server.Url("/lookup"), limits);

    EXPECT_EQ(result.end, row.end);
    // Only an upper bound is checked, because how many bytes have arrived when a limit strikes
    // depends on timing and read sizes.
    EXPECT_LE(result.bytes.size(), limits.maxBytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  }
}

TEST(LookupDownload, DoesNotStartWithoutAnHttpUrl) {
  // NotStarted sets these apart from a refused connection, which is a StreamError. The list covers
  // an empty text, one without a scheme, two other schemes and an IPv6 host whose bracket is not
  // closed.
  for (const std::string url : {"", "not a url", "file:///etc/passwd", "ftp://127.0.0.1/x", "http://[::1"}) {
    const http::LookupResult result = http::LookupDownload(url, ShortLimits());
    EXPECT_EQ(result.end, DownloadEnd::NotStarted) << url;
    EXPECT_EQ(result.bytes, "") << url;
  }
}

}  // namespace
