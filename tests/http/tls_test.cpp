/*
 * Checks certificate verification over real TLS connections for the three ways of making a
 * request: Session::Exchange, LookupDownload and FetchToFile. The fixture makes two certificates
 * once for the suite, and the tests start their own servers from them. Passing a server's own
 * certificate as the CA bundle makes it trusted, so a test can vary trust and host name
 * separately. The last test covers redirects of the file fetch and what happens to a file already
 * at the destination.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "local_servers.h"
#include "platform/http/fetch_to_file.h"
#include "platform/http/lookup_download.h"
#include "platform/http/session.h"
#include "test_certificates.h"
#include "tests/support/scratch_dir.h"

namespace {

using http_test::LocalServer;

// Two HTTPS servers on 127.0.0.1: one whose certificate names 127.0.0.1, one whose certificate
// names only another host. Both certificates are self-signed and made for this test run.
class Tls : public ::testing::Test {
 protected:
  // Runs once for the suite, so openssl is started only twice however many tests there are. The
  // directory comes first because the certificate files are written into it.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    matching_ = new http_test::TestCertificate(
        http_test::MakeSelfSignedCertificate(dir_->path(), "loopback", "IP:127.0.0.1,DNS:localhost"));
    otherHost_ = new http_test::TestCertificate(
        http_test::MakeSelfSignedCertificate(dir_->path(), "elsewhere", "DNS:elsewhere.test"));
  }
  // Deletes in reverse order of creation, so the directory object outlives the objects that hold
  // paths into it.
  static void TearDownTestSuite() {
    delete otherHost_;
    delete matching_;
    delete dir_;
  }

  // The caller owns the returned server and must keep it for as long as its URLs are requested.
  static std::unique_ptr<LocalServer> StartServer(const http_test::TestCertificate& certificate) {
    auto server = std::make_unique<LocalServer>(std::make_unique<httplib::SSLServer>(
        certificate.certificateFile.c_str(), certificate.keyFile.c_str()));
    server->server().Get("/ping", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("pong", "text/plain");
    });
    server->Start();
    return server;
  }

  // Static because GoogleTest builds a new fixture object for each test, while these must last
  // from the suite's set-up to its tear-down.
  static ScratchDir* dir_;
  static http_test::TestCertificate* matching_;
  static http_test::TestCertificate* otherHost_;
};

ScratchDir* Tls::dir_ = nullptr;
http_test::TestCertificate* Tls::matching_ = nullptr;
http_test::TestCertificate* Tls::otherHost_ = nullptr;

TEST_F(Tls, ExchangeTrustsOnlyTheNamedCaBundleAndOneHandshakeServesManyRequests) {
  std::unique_ptr<LocalServer> server = StartServer(*matching_);
  http::Session session;
  http::Request request;
  request.url = server->Url("/ping", "https");
  http::SessionOptions trusted;
  trusted.caBundle = matching_->certificateFile;

  // The error is read only when the assertion fails, that is, when there is no response to look
  // at.
  for (int i = 0; i < 10; ++i) {
    const http::Outcome outcome = session.Exchange(request, trusted);
    ASSERT_TRUE(outcome.response) << outcome.error->description;
    EXPECT_EQ(outcome.response->body, "pong");
  }
  // The client's count and the server's count must agree: ten requests travelled over one
  // connection, so there was one handshake.
  EXPECT_EQ(session.connectionsOpened(), 1u);
  EXPECT_EQ(server->connectionsSeen(), 1u);

  // Default options name no bundle, and a certificate made moments ago is not in the system's
  // store. The session still has a verified connection to this very server, and reusing it would
  // bring back "pong". The expected failure therefore also shows that a connection opened under
  // other trust settings is not reused.
  const http::Outcome systemStore = session.Exchange(request, http::SessionOptions{});
  ASSERT_TRUE(systemStore.error);
  EXPECT_EQ(systemStore.error->code, CURLE_PEER_FAILED_VERIFICATION);
  // rfind with position 0 tests for a prefix: the description must begin with the method and the
  // URL.
  EXPECT_EQ(systemStore.error->description.rfind("GET " + request.url + ": ", 0), 0u)
      << systemStore.error->description;
}

TEST_F(Tls, HostNameIsChecked) {
  std::unique_ptr<LocalServer> server = StartServer(*otherHost_);
  http::Session session;
  http::Request request;
  request.url = server->Url("/ping", "https");
  http::SessionOptions options;
  // The certificate is trusted here, so the chain is in order and the only thing left to fail is
  // the name: it covers elsewhere.test, but the URL asks for 127.0.0.1.
  options.caBundle = otherHost_->certificateFile;

  const http::Outcome outcome = session.Exchange(request, options);

  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_NE(outcome.error->description.find("127.0.0.1"), std::string::npos) << outcome.error->description;
}

struct Operation {
  const char* name;
  // True when the operation got the answer "pong" from `url` trusting `caBundle`.
  std::function<bool(const std::string& url, const std::string& caBundle)> succeeds;
};

// Three checks per operation: trusted with a matching name succeeds, the same server without its
// bundle fails, and a trusted certificate for another name fails. The first check matters for the
// other two, since an operation that failed for an unrelated reason would pass them.
TEST_F(Tls, EveryOperationVerifiesThePeer) {
  std::unique_ptr<LocalServer> matching = StartServer(*matching_);
  std::unique_ptr<LocalServer> otherHost = StartServer(*otherHost_);
  ScratchDir files;
  const std::vector<Operation> operations = {
      {"exchange",
       [](const std::string& url, const std::string& caBundle) {
         http::Request request;
         request.url = url;
         http::SessionOptions options;
         options.caBundle = caBundle;
         // A temporary session starts without connections, so an earlier successful call cannot
         // lend its verified one to the next.
         const http::Outcome outcome = http::Session().Exchange(request, options);
         return outcome.response && outcome.response->body == "pong";
       }},
      {"lookup",
       [](const std::string& url, const std::string& caBundle) {
         http::LookupLimits limits;
         limits.caBundle = caBundle;
         const http::LookupResult result = http::LookupDownload(url, limits);
         return result.end == http::DownloadEnd::Completed && result.bytes == "pong";
       }},
      {"fetch",
       [&files](const std::string& url, const std::string& caBundle) {
         http::FetchOptions options;
         options.caBundle = caBundle;
         options.tempDir = files.path();
         const std::string destination = files.path() + "/fetched";
         // Clears the result of an earlier call, so that "pong" in the file can only come from
         // this fetch. Removing a file that does not exist is no error.
         std::filesystem::remove(destination);
         const http::FetchResult result = http::FetchToFile(url, destination, options);
         return result.moved && http_test::ReadFile(destination) == "pong";
       }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    EXPECT_TRUE(operation.succeeds(matching->Url("/ping", "https"), matching_->certificateFile));
    EXPECT_FALSE(operation.succeeds(matching->Url("/ping", "https"), ""));
    EXPECT_FALSE(operation.succeeds(otherHost->Url("/ping", "https"), otherHost_->certificateFile));
  }
}

// A download link given over TLS is followed to another https address, never off TLS: the file stays
// unfetched and the destination as it was.
TEST_F(Tls, TheFileFetchIsNeverRedirectedOffTls) {
  // The plain server really offers "pong", so a redirect that was followed would show as a moved
  // file with new content rather than as some other failure.
  LocalServer plain;
  plain.server().Get("/ping", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("pong", "text/plain");
  });
  plain.Start();
  std::unique_ptr<LocalServer> server = StartServer(*matching_);
  const std::string offTls = plain.Url("/ping");
  server->server().Get("/to-plain", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(offTls);
  });
  // A target without scheme or host resolves against the https request, so this redirect stays on
  // TLS.
  server->server().Get("/to-tls", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/ping");
  });
  ScratchDir files;
  http::FetchOptions options;
  options.caBundle = matching_->certificateFile;
  options.tempDir = files.path();
  const std::string destination = files.path() + "/fetched";
  // Existing content makes the two outcomes visible: the refused fetch must leave "kept" in place,
  // and the followed one must replace it.
  http_test::WriteFile(destination, "kept");

  const http::FetchResult refused =
      http::FetchToFile(server->Url("/to-plain", "https"), destination, options);
  EXPECT_FALSE(refused.moved);
  EXPECT_EQ(refused.reason, "the link redirected to an address that is not https") << refused.error;
  EXPECT_EQ(http_test::ReadFile(destination), "kept");

  const http::FetchResult followed = http::FetchToFile(server->Url("/to-tls", "https"), destination, options);
  EXPECT_TRUE(followed.moved) << followed.error;
  EXPECT_EQ(http_test::ReadFile(destination), "pong");
}

}  // namespace
