// Compressed answers on the transport: asked for with "Accept-Encoding: gzip, deflate" by every exchange and
// lookup (and by neither with compression off, never by the file fetch), read decoded exactly as the plain
// answer, bounded by their decoded size while they decode; and a file fetched as stored, never decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoded_answers.h"
#include "local_servers.h"
#include "platform/http/fetch_to_file.h"
#include "platform/http/lookup_download.h"
#include "platform/http/session.h"
#include "platform/http/url_error.h"
#include "tests/support/scratch_dir.h"

namespace {

using http_test::EncodedAnswer;
using http_test::Encoding;
using http_test::Sample;
using http_test::ScriptedServer;
using ::testing::HasSubstr;
using ::testing::Not;

const Encoding kEncodings[] = {Encoding::Identity, Encoding::Gzip, Encoding::Deflate};

std::string RequestHead(const std::string& request) {
  return request.substr(0, request.find("\r\n\r\n") + 2);
}

http::Outcome Get(http::Session& session, const std::string& url, const http::SessionOptions& options = {}) {
  http::Request request;
  request.url = url;
  return session.Exchange(request, options);
}

// Each row a recorded answer of the service; each is served plain, gzip and deflate, to an exchange and to a
// lookup, and must read the same every time.
TEST(CompressedAnswers, ReadExactlyAsThePlainAnswer) {
  struct Row {
    std::string file;
    int status;
    std::string contentType;
  };
  const Row rows[] = {
      {"customer_page_1000.json", 200, "application/json;charset=UTF-8"},
      {"fault_500_system_fault.xml", 500, "application/xml"},
      {"fault_400_unsupported_property.json", 400, "application/json"},
      {"batch_response.json", 200, "application/json"},
  };
  http::Session session;
  for (const Row& row : rows) {
    const std::string plain = Sample(row.file);
    for (Encoding encoding : kEncodings) {
      SCOPED_TRACE(row.file + " " + http_test::EncodingName(encoding));
      const std::string answer = EncodedAnswer(row.status, row.contentType, plain, encoding);
      if (encoding != Encoding::Identity) {
        ASSERT_LT(http_test::Encode(plain, encoding).size(), plain.size());
      }
      ScriptedServer server({answer});

      const http::Outcome outcome = Get(session, server.Url("/v3/company/1/query"));
      const http::LookupResult looked = http::LookupDownload(server.Url("/lookup"), http::LookupLimits{});

      ASSERT_TRUE(outcome.response) << outcome.error->description;
      EXPECT_EQ(outcome.response->status, row.status);
      EXPECT_TRUE(outcome.response->body == plain) << "the body differs from the plain answer";
      EXPECT_EQ(looked.end, http::DownloadEnd::Completed);
      EXPECT_TRUE(looked.bytes == plain) << "the lookup's bytes differ from the plain answer";
      for (const std::string& request : server.requests())
        EXPECT_THAT(RequestHead(request), HasSubstr("\r\nAccept-Encoding: gzip, deflate\r\n"));
    }
  }
}

// Each row: who asks, and whether compression is on. Off, no Accept-Encoding goes out at all; the file fetch
// never sends one, so that no server encodes a file on its way to disk.
TEST(CompressedAnswers, AreAskedForOnlyWhenOn) {
  enum class Asker { Exchange, Lookup, FileFetch };
  struct Row {
    std::string name;
    Asker asker;
    bool on;
    std::string expected;  // the Accept-Encoding value, or "" for none
  };
  const Row rows[] = {
      {"exchange on", Asker::Exchange, true, "gzip, deflate"},
      {"exchange off", Asker::Exchange, false, ""},
      {"lookup on", Asker::Lookup, true, "gzip, deflate"},
      {"lookup off", Asker::Lookup, false, ""},
      {"file fetch", Asker::FileFetch, true, ""},
  };
  ScratchDir dir;
  http::Session session;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({EncodedAnswer(200, "text/plain", "answer", Encoding::Identity)});
    if (row.asker == Asker::Exchange) {
      http::SessionOptions options;
      options.compressAnswers = row.on;
      ASSERT_TRUE(Get(session, server.Url("/x"), options).response);
    } else if (row.asker == Asker::Lookup) {
      http::LookupLimits limits;
      limits.compressAnswers = row.on;
      ASSERT_EQ(http::LookupDownload(server.Url("/x"), limits).end, http::DownloadEnd::Completed);
    } else {
      ASSERT_TRUE(http::FetchToFile(server.Url("/x"), dir.File("fetched"), http::FetchOptions{}).moved);
    }
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    if (row.expected.empty()) {
      EXPECT_THAT(RequestHead(requests[0]), Not(HasSubstr("\r\nAccept-Encoding")));
    } else {
      EXPECT_THAT(RequestHead(requests[0]), HasSubstr("\r\nAccept-Encoding: " + row.expected + "\r\n"));
    }
  }
}

std::string RandomBytes(size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Each row: an encoded answer against a limit of `limit` bytes. The limit counts the decoded bytes: an
// answer that inflates past it fails with the too-large error while it decodes, however small it came, and
// one whose encoded form is longer than the limit but decodes within it arrives whole.
TEST(CompressedAnswers, TheLimitCountsTheDecodedBytes) {
  struct Row {
    std::string name;
    std::string body;  // decoded
    size_t limit;
    bool arrives;
  };
  const size_t limit = 64 * 1024;
  const Row rows[] = {
      {"decodes to the limit", std::string(limit, 'a'), limit, true},
      {"decodes one byte past the limit", std::string(limit + 1, 'a'), limit, false},
      {"longer encoded than the limit, within it decoded", RandomBytes(limit), limit, true},
  };
  http::Session session;
  for (const Row& row : rows) {
    for (Encoding encoding : {Encoding::Gzip, Encoding::Deflate}) {
      SCOPED_TRACE(row.name + " " + http_test::EncodingName(encoding));
      ScriptedServer server({EncodedAnswer(200, "application/json", row.body, encoding)});
      http::SessionOptions options;
      options.maxResponseBytes = row.limit;
      http::LookupLimits limits;
      limits.maxBytes = row.limit;

      const http::Outcome outcome = Get(session, server.Url("/x"), options);
      const http::LookupResult looked = http::LookupDownload(server.Url("/x"), limits);

      if (row.arrives) {
        ASSERT_TRUE(outcome.response) << outcome.error->description;
        EXPECT_TRUE(outcome.response->body == row.body);
        EXPECT_EQ(looked.end, http::DownloadEnd::Completed);
        EXPECT_TRUE(looked.bytes == row.body);
      } else {
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(http::ToUrlError(*outcome.error).code, http::kUrlErrorDataLengthExceedsMaximum);
        EXPECT_EQ(looked.end, http::DownloadEnd::StreamError);
        EXPECT_LE(looked.bytes.size(), row.limit);
      }
    }
  }
}

// A gzip answer of about 200 KB that would inflate to 200 MB of zeros, against a limit of 1 MB: refused with
// the too-large error, and the process never holds much more than the limit.
TEST(CompressedAnswers, AnAnswerThatInflatesPastTheLimitIsStoppedWhileItDecodes) {
  static const std::string bomb = http_test::GzipOfZeros(size_t{200} << 20);
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
      "Content-Length: " +
      std::to_string(bomb.size()) + "\r\n\r\n" + bomb;
  ASSERT_LT(bomb.size(), size_t{256} << 10);
  const size_t limit = size_t{1} << 20;
  http::Session session;
  http::SessionOptions options;
  options.maxResponseBytes = limit;
  http::LookupLimits limits;
  limits.maxBytes = limit;
  // The server and the first exchange's handle exist before the peak is measured.
  ScriptedServer server({answer});
  ASSERT_TRUE(Get(session, server.Url("/warm-up"), options).error);
  if (!http_test::ResetPeakMemory()) GTEST_SKIP() << "this system cannot reset the peak resident size";

  const http::Outcome outcome = Get(session, server.Url("/x"), options);
  const http::LookupResult looked = http::LookupDownload(server.Url("/x"), limits);

  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(http::ToUrlError(*outcome.error).code, http::kUrlErrorDataLengthExceedsMaximum);
  EXPECT_THAT(outcome.error->description, HasSubstr("larger than the limit of 1048576 bytes"));
  EXPECT_EQ(looked.end, http::DownloadEnd::StreamError);
  EXPECT_LE(looked.bytes.size(), limit);
  EXPECT_LT(http_test::PeakMemoryGrowth(), 16 * limit);
}

// Each row: a file the server labels gzip. It is written to disk exactly as stored, whether or not its bytes
// are a gzip stream.
TEST(CompressedAnswers, AFetchedFileKeepsItsStoredBytes) {
  const std::string text = Sample("customer_read.json");
  const std::string rows[] = {http_test::Encode(text, Encoding::Gzip), "%PDF-1.4 not a gzip stream"};
  ScratchDir dir;
  for (const std::string& stored : rows) {
    SCOPED_TRACE(stored.substr(0, 8));
    ScriptedServer server(
        {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: "
         "gzip\r\nContent-Length: " +
         std::to_string(stored.size()) + "\r\n\r\n" + stored});
    const http::FetchResult result = http::FetchToFile(server.Url("/_files/key/receipt.json.gz"),
                                                       dir.File("receipt"), http::FetchOptions{});
    ASSERT_TRUE(result.moved) << result.error;
    EXPECT_TRUE(http_test::ReadFile(dir.File("receipt")) == stored)
        << "the file differs from the stored bytes";
  }
}

}  // namespace
