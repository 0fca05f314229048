/*
 * Checks http::FetchToFile by its three effects: the result it returns, the bytes at the
 * destination and what remains in the temporary directory. The body is expected to gather in the
 * temporary directory and to reach the destination only once it is complete, so a failed transfer
 * must leave an earlier file untouched. The fixture serves a large file, a redirect and an error
 * page; tests that need a broken answer start a ScriptedServer of their own. Temporary files and
 * destinations have separate directories, so that leftovers in either can be seen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "local_servers.h"
#include "platform/http/fetch_to_file.h"
#include "tests/support/scratch_dir.h"

namespace {

using http_test::LocalServer;
using http_test::ReadFile;
using http_test::ScriptedServer;
using http_test::WriteFile;
using ::testing::HasSubstr;

// Since 7 and 256 share no factor, each block of 256 bytes holds every value once, and i / 256
// shifts each block by one: byte 0 is 0 and byte 256 is 1. A lost or swapped block therefore
// shows, as does any conversion of line breaks or zero bytes. The pattern repeats after 65,536
// bytes.
std::string EveryByteValue(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

// Throws if the directory does not exist, so a temporary directory that was itself deleted does
// not pass as empty.
bool IsEmptyDirectory(const std::string& path) {
  return std::filesystem::is_empty(path);
}

class FetchToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs on the server's threads and reads body_ without a lock, which works because body_ is
    // const.
    server_.server().Get("/file.pdf", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(body_, "application/pdf");
    });
    server_.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/file.pdf");
    });
    server_.server().Get("/expired", [](const httplib::Request&, httplib::Response& response) {
      response.status = 403;
      response.set_content("<Error>AccessDenied</Error>", "application/xml");
    });
    server_.Start();
    options_.tempDir = work_.path();
  }

  // 3,145,745 bytes: large enough to arrive in many pieces, and not a multiple of a usual buffer
  // size, so the last piece is a partial one. Declared before server_, so it outlives the threads
  // that read it.
  const std::string body_ = EveryByteValue(3 * 1024 * 1024 + 17);
  LocalServer server_;
  ScratchDir work_;
  ScratchDir destinations_;
  http::FetchOptions options_;
};

struct ArrivalCase {
  const char* path;
  bool destinationExists;
  long expectedStatus;
};

// Covers a new and an existing destination, a redirect that is followed (the status is that of the
// final answer, 200) and a 403 whose page is stored like any other body, since
// requireSuccessStatus is not set here.
TEST_F(FetchToFile, DestinationHoldsExactlyTheAnswerBody) {
  const std::vector<ArrivalCase> cases = {
      {"/file.pdf", false, 200}, {"/file.pdf", true, 200}, {"/moved", true, 200}, {"/expired", true, 403}};
  for (const ArrivalCase& c : cases) {
    SCOPED_TRACE(c.path + std::string(c.destinationExists ? " over an existing file" : ""));
    const std::string destination = destinations_.File("attachment.pdf");
    // The cases share one file name, so the file of the previous case has to go first; removing a
    // file that is not there is no error.
    std::filesystem::remove(destination);
    // At 5 MiB the old file is longer than the new body, so old bytes left at the end would show.
    if (c.destinationExists) WriteFile(destination, std::string(5 * 1024 * 1024, 'x'));

    const http::FetchResult result = http::FetchToFile(server_.Url(c.path), destination, options_);

    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(result.moved) << result.error;
    EXPECT_EQ(result.status, c.expectedStatus);
    EXPECT_EQ(result.error, "");
    const std::string expected = c.expectedStatus == 200 ? body_ : "<Error>AccessDenied</Error>";
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(ReadFile(destination) == expected);
    EXPECT_TRUE(IsEmptyDirectory(work_.path()));
  }
}

struct FailedCase {
  const char* name;
  // An empty optional is not the same as an empty script, with which a server would accept the
  // connection and close it without answering.
  std::optional<std::vector<std::string>> script;  // none: nothing listens
  bool expectedFinished;
  std::string expectedError;
};

// Among these cases only the time limit gives finished as false; a refused connection, a cut body
// and an exceeded size limit are final results.
TEST_F(FetchToFile, FailedTransferLeavesTheDestinationAlone) {
  // The limit of 16384 bytes is 4000 in hexadecimal, so the first chunk fills it exactly and the
  // one-byte chunk after it goes over. In both size cases the server then holds the connection
  // open: waiting for more would end in a timeout, so the expected error shows that the transfer
  // was stopped at once. "imed out" matches the message with or without a capital T.
  const std::vector<FailedCase> cases = {
      {"refused", std::nullopt, true, "Couldn't connect to server"},
      {"cut short", std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, true,
       "7 bytes remaining"},
      {"time limit",
       std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", ScriptedServer::kHold},
       false, "imed out"},
      {"announced above the size limit",
       std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nabc",
                                ScriptedServer::kHold},
       true, "larger than the limit of 16384 bytes"},
      {"chunked past the size limit",
       std::vector<std::string>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                "4000\r\n" + std::string(16384, 'a') + "\r\n", "1\r\nb\r\n",
                                ScriptedServer::kHold},
       true, "larger than the limit of 16384 bytes"},
  };
  options_.timeoutSeconds = 1;
  options_.maxBytes = 16384;
  for (const FailedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScriptedServer> server;
    // The address for the case without a server; it is replaced below when there is a script.
    std::string url = "http://127.0.0.1:" + std::to_string(http_test::UnusedPort()) + "/file.pdf";
    if (c.script) {
      server.emplace(*c.script);
      url = server->Url("/file.pdf");
    }
    const std::string destination = destinations_.File("kept.pdf");
    WriteFile(destination, "earlier download");

    const http::FetchResult result = http::FetchToFile(url, destination, options_);

    EXPECT_EQ(result.finished, c.expectedFinished);
    EXPECT_FALSE(result.moved);
    EXPECT_THAT(result.error, HasSubstr("GET " + url));
    EXPECT_THAT(result.error, HasSubstr(c.expectedError));
    EXPECT_EQ(ReadFile(destination), "earlier download");
    EXPECT_TRUE(IsEmptyDirectory(work_.path()));
  }
}

// With requireSuccessStatus an error page is no file: the earlier file stays and nothing is left behind.
TEST_F(FetchToFile, ErrorStatusCanLeaveTheDestinationAlone) {
  options_.requireSuccessStatus = true;
  const std::string destination = destinations_.File("kept.pdf");
  WriteFile(destination, "earlier download");
  const http::FetchResult refused = http::FetchToFile(server_.Url("/expired"), destination, options_);
  EXPECT_TRUE(refused.finished);
  EXPECT_FALSE(refused.moved);
  EXPECT_EQ(refused.status, 403);
  EXPECT_THAT(refused.error, HasSubstr("HTTP status 403"));
  EXPECT_EQ(ReadFile(destination), "earlier download");
  EXPECT_TRUE(IsEmptyDirectory(work_.path()));

  // The same options let a successful answer through, and it replaces the file that the refused
  // one left alone.
  const http::FetchResult fetched = http::FetchToFile(server_.Url("/file.pdf"), destination, options_);
  EXPECT_TRUE(fetched.moved) << fetched.error;
  EXPECT_TRUE(ReadFile(destination) == body_);
}

// The folder of the destination does not exist, so the download itself succeeds with status 200
// and only the last step, putting the file in place, fails. The error must name the destination.
TEST_F(FetchToFile, UnwritableDestinationIsReportedAndCleanedUp) {
  const std::string destination = destinations_.File("missing-folder/attachment.pdf");

  const http::FetchResult result = http::FetchToFile(server_.Url("/file.pdf"), destination, options_);

  EXPECT_TRUE(result.finished);
  EXPECT_FALSE(result.moved);
  EXPECT_EQ(result.status, 200);
  EXPECT_THAT(result.error, HasSubstr(destination));
  EXPECT_FALSE(std::filesystem::exists(destination));
  EXPECT_TRUE(IsEmptyDirectory(work_.path()));
}

// A rename cannot cross file systems, so here the finished file has to be copied to its
// destination.
TEST_F(FetchToFile, MovesAcrossFileSystems) {
  std::error_code error;
  const std::filesystem::path otherFileSystem = "/dev/shm";
  struct stat here {
  }, there{};
  // Equal device numbers mean one file system, where a plain rename would do and the test would
  // prove nothing; it is skipped then, or if either path cannot be examined.
  if (stat(otherFileSystem.c_str(), &there) != 0 || stat(destinations_.path().c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system for the temporary file";
  }
  // The process id keeps test runs that overlap out of each other's directory.
  const std::string tempDir = (otherFileSystem / ("http-test-" + std::to_string(getpid()))).string();
  ASSERT_TRUE(std::filesystem::create_directory(tempDir, error));
  options_.tempDir = tempDir;
  const std::string destination = destinations_.File("attachment.pdf");
  WriteFile(destination, "earlier download");

  const http::FetchResult result = http::FetchToFile(server_.Url("/file.pdf"), destination, options_);

  EXPECT_TRUE(result.moved) << result.error;
  EXPECT_TRUE(ReadFile(destination) == body_);
  EXPECT_TRUE(IsEmptyDirectory(tempDir));
  // Exactly one entry, the destination itself: no intermediate copy may remain beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(destinations_.path()), {}), 1);
  std::filesystem::remove_all(tempDir, error);
}

// The file named exists on ordinary Unix systems, so it is the scheme that must cause the refusal
// and not a missing source.
TEST_F(FetchToFile, RefusesUrlsThatAreNotHttp) {
  const std::string destination = destinations_.File("passwd");

  const http::FetchResult result = http::FetchToFile("file:///etc/passwd", destination, options_);

  EXPECT_FALSE(result.moved);
  EXPECT_FALSE(std::filesystem::exists(destination));
  EXPECT_TRUE(IsEmptyDirectory(work_.path()));
}

}  // namespace
