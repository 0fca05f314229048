// Answers compressed for clients that ask, over libcurl as the plug-in speaks: gzip or deflate by the
// q-values of Accept-Encoding for JSON and XML answers over 1 KB, and the request record's account of what
// was sent.
#include <curl/curl.h>
#include <zlib.h>

#include <map>

#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Fetches answers through libcurl and compares the bytes received with what the emulator's request
// record says it sent. curl_get fills this struct through two callbacks, and its Asking mode
// settles whether libcurl unpacks the body or leaves that to inflated(). Bodies are compared
// through timeless(), since two answers to one query differ in their time. last_sent() reads the
// newest record entry, so a test has to call it before it makes another request.
struct Fetched {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  // An absent header and an empty one both give "", which the tests read as "not sent".
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the
// number of bytes handed in would make it abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* out) {
  static_cast<Fetched*>(out)->body.append(data, size * count);
  return size * count;
}

// Called for one header line at a time, the status line and the closing blank line included; a
// line without a colon is skipped. "Vary: Accept-Encoding\r\n" is stored as "vary" with the value
// "Accept-Encoding".
size_t collect_header(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon), value = line.substr(colon + 1);
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
    // to unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    // When a name comes twice, the later value replaces the earlier one.
    static_cast<Fetched*>(out)->headers[name] = value;
  }
  return size * count;
}

enum class Asking { kNothing, kLibcurlDecodes, kHeaderOnly };

// A GET through libcurl: asking for nothing, letting libcurl ask and decode (CURLOPT_ACCEPT_ENCODING ""),
// or sending `accept_encoding` as the header alone and taking the bytes as they come.
Fetched curl_get(const std::string& url, const std::vector<std::string>& headers, Asking asking,
                 const std::string& accept_encoding = "") {
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  // curl_slist_append returns the head of the list, so the result must be kept. libcurl does not
  // copy the list, which is why it is freed after the transfer.
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  if (asking == Asking::kHeaderOnly)
    list = curl_slist_append(list, ("Accept-Encoding: " + accept_encoding).c_str());
  // The chain stops at the first option that fails, and a null handle stops it before any option
  // is set. With content decoding at 0, libcurl hands over the compressed bytes untouched. The
  // numbers are long because curl_easy_setopt is variadic and reads a long for this option.
  bool ok =
      curl && curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetched) == CURLE_OK &&
      curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, asking == Asking::kHeaderOnly ? 0L : 1L) ==
          CURLE_OK &&
      (asking != Asking::kLibcurlDecodes || curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK);
  // On a failed set-up or transfer the status stays 0, so a caller's check for 200 catches it.
  if (ok && curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  curl_slist_free_all(list);
  if (curl) curl_easy_cleanup(curl);
  return fetched;
}

// `compressed` inflated: a gzip member (`gzip`) or a zlib stream; "" when it is neither.
std::string inflated(const std::string& compressed, bool gzip) {
  // The zeroed struct leaves the allocator members null, which makes zlib use its own;
  // inflateInit2 reads them.
  z_stream stream{};
  // 15 selects the largest window, 32 KB. Adding 16 makes zlib expect a gzip header in place of a
  // zlib one.
  if (inflateInit2(&stream, gzip ? 15 + 16 : 15) != Z_OK) return "";
  // inflate is called once with Z_FINISH, so the whole output must fit: 500 compressed bytes get
  // room for 500 * 40 + 1024 = 21024. Data that unpacks to more than its room ends without
  // Z_STREAM_END and yields "".
  std::string out(compressed.size() * 40 + 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  // Z_STREAM_END means that the stream was complete and its checksum matched, so truncated data
  // gives "" and not a partial text.
  return result == Z_STREAM_END ? out : "";
}

// The JSON text without its "time" member, which differs between two answers.
std::string timeless(const std::string& json) {
  // Parsing and dumping again also evens out white space, so the comparison is about content.
  JsonPtr parsed = qbo_emulator::parse_json(json);
  json_object_del(parsed.get(), "time");
  return qbo_emulator::dump_json(parsed.get());
}

class CompressionTest : public EmulatorTest {
 protected:
  // api() gives a path, while libcurl needs the full address. The resource goes in as it is, so it
  // must already be percent-encoded.
  std::string url(const std::string& resource) { return emulator()->baseURL() + api(resource); }
  std::vector<std::string> auth(const char* accept = "application/json") {
    return {"Authorization: Bearer " + access_token_, std::string("Accept: ") + accept};
  }
  // The record's account of the latest request: its encoding and the body bytes sent.
  std::pair<std::string, long long> last_sent() {
    JsonPtr list = get("/_emulator/requests", {{"last", "1"}}).json();
    const json_t* entry = json_array_get(list.get(), 0);
    return {str(entry, "encoding"), json_integer_value(json_object_get(entry, "bytesSent"))};
  }
};

const char kPage[] = "query?query=select%20*%20from%20Customer";

TEST_F(CompressionTest, ALargeAnswerIsCompressedForAClientThatAsksAndPlainForOneThatDoesNot) {
  Fetched plain = curl_get(url(kPage), auth(), Asking::kNothing);
  ASSERT_EQ(plain.status, 200);
  // Well above the 1 KB threshold, so the missing compression here is due to the client not
  // asking.
  ASSERT_GT(plain.body.size(), 10000u);
  EXPECT_EQ(plain.header("content-encoding"), "");
  EXPECT_EQ(plain.header("vary"), "");
  // For a plain answer the recorded count equals the body size, which shows that headers are not
  // counted in it.
  EXPECT_EQ(last_sent(), std::make_pair(std::string("identity"), static_cast<long long>(plain.body.size())));

  Fetched decoded = curl_get(url(kPage), auth(), Asking::kLibcurlDecodes);
  ASSERT_EQ(decoded.status, 200);
  EXPECT_EQ(decoded.header("content-encoding"), "gzip");
  EXPECT_EQ(decoded.header("vary"), "Accept-Encoding");
  EXPECT_EQ(timeless(decoded.body), timeless(plain.body)) << "libcurl decodes the same answer";
  std::pair<std::string, long long> sent = last_sent();
  EXPECT_EQ(sent.first, "gzip");
  // libcurl has already unpacked decoded.body, so its size says nothing about the wire;
  // Content-Length does.
  EXPECT_EQ(std::to_string(sent.second), decoded.header("content-length")) << "the body bytes on the wire";
  // The page must shrink to less than a quarter: a plain body of 10001 bytes would allow at most
  // 2500 bytes sent.
  EXPECT_LT(sent.second * 4, static_cast<long long>(plain.body.size()));

  // 0x1f is the first byte of the gzip signature. 0x78 opens a zlib stream with a 32 KB window, so
  // "deflate" here means zlib-wrapped data, as inflated() expects for gzip == false.
  struct Raw {
    const char* asked;
    bool gzip;
    unsigned char first_byte;
  } raws[] = {{"gzip", true, 0x1f}, {"deflate", false, 0x78}};
  for (const Raw& raw : raws) {
    Fetched wire = curl_get(url(kPage), auth(), Asking::kHeaderOnly, raw.asked);
    // Stops the test on an empty body, because the next line reads its first byte.
    ASSERT_FALSE(wire.body.empty()) << raw.asked;
    EXPECT_EQ(static_cast<unsigned char>(wire.body[0]), raw.first_byte) << raw.asked;
    EXPECT_EQ(last_sent(), std::make_pair(std::string(raw.asked), static_cast<long long>(wire.body.size())));
    EXPECT_EQ(timeless(inflated(wire.body, raw.gzip)), timeless(plain.body)) << raw.asked;
  }
}

TEST_F(CompressionTest, TheQValuesOfAcceptEncodingChoose) {
  // A coding without a q-value counts as 1, so deflate beats gzip at 0.9, and identity beats gzip
  // at 0.5. Equal values go to gzip. A q of 0 rules a coding out: with "*;q=0.3, gzip;q=0" the
  // star still covers deflate, which is chosen. An unsupported coding such as br leaves the answer
  // plain, and x-gzip is answered as gzip.
  struct Case {
    const char* accept_encoding;
    const char* chosen;
  } cases[] = {
      {"gzip", "gzip"},
      {"gzip, deflate", "gzip"},
      {"deflate, gzip;q=0.9", "deflate"},
      {"gzip;q=0", "identity"},
      {"gzip;q=0.5, identity", "identity"},
      {"identity;q=0, deflate;q=0.2", "deflate"},
      {"identity", "identity"},
      {"*", "gzip"},
      {"*;q=0.3, gzip;q=0", "deflate"},
      {"br", "identity"},
      {"x-gzip", "gzip"},
      {"gzip;q=nonsense, deflate", "deflate"},
  };
  for (const Case& c : cases) {
    Fetched wire = curl_get(url(kPage), auth(), Asking::kHeaderOnly, c.accept_encoding);
    EXPECT_EQ(wire.status, 200) << c.accept_encoding;
    std::string chosen = wire.header("content-encoding");
    // A plain answer carries no Content-Encoding header, whereas the record writes "identity" for
    // it.
    EXPECT_EQ(chosen.empty() ? "identity" : chosen, c.chosen) << c.accept_encoding;
    EXPECT_EQ(last_sent().first, c.chosen) << c.accept_encoding;
  }
}

TEST_F(CompressionTest, SmallAnswersXmlAnswersAndFileDownloads) {
  Fetched small =
      curl_get(url("query?query=select%20count(*)%20from%20Customer"), auth(), Asking::kHeaderOnly, "gzip");
  EXPECT_EQ(small.header("content-encoding"), "") << "under 1 KB the answer stays as it is";
  EXPECT_EQ(small.header("vary"), "");
  EXPECT_NE(small.body.find("totalCount"), std::string::npos);

  Fetched xml = curl_get(url(kPage), auth("application/xml"), Asking::kLibcurlDecodes);
  EXPECT_EQ(xml.header("content-encoding"), "gzip");
  EXPECT_EQ(xml.header("content-type"), "application/xml");
  // rfind with start position 0 can match at the very beginning alone, so this is a starts-with
  // test.
  EXPECT_EQ(xml.body.rfind("<?xml", 0), 0u);

  // A stored file of JSON, over 1 KB, comes through its download link exactly as stored.
  std::string file = "[" + std::string(2000, ' ') + "]";
  // The boundary "b" must match the one in the content type of the post, and the line ends must be
  // CRLF as multipart requires.
  std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"file_metadata_01\"\r\nContent-Type: "
      "application/json\r\n\r\n{\"FileName\":\"big.json\",\"ContentType\":\"application/json\"}\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"file_content_01\"; filename=\"big.json\"\r\n"
      "Content-Type: application/json\r\n\r\n" +
      file + "\r\n--b--\r\n";
  Answer uploaded = post(api("upload"), body, "multipart/form-data; boundary=b", bearer());
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  JsonPtr json = uploaded.json();
  std::string link =
      str(json_object_get(json_array_get(json_object_get(json.get(), "AttachableResponse"), 0), "Attachable"),
          "TempDownloadUri");
  // No Authorization header is passed: the link is fetched without the bearer token.
  Fetched download = curl_get(link, {}, Asking::kHeaderOnly, "gzip");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.header("content-encoding"), "");
  EXPECT_EQ(download.body, file);
  // The file has 1 + 2000 + 1 = 2002 bytes and would compress well, so size is not what keeps it
  // plain.
  EXPECT_EQ(last_sent(), std::make_pair(std::string("identity"), static_cast<long long>(file.size())));

  Fetched record =
      curl_get(emulator()->baseURL() + "/_emulator/requests?last=20", {}, Asking::kLibcurlDecodes);
  EXPECT_EQ(record.header("content-encoding"), "gzip") << "the control answers too";
  // The unpacked record must parse, so a cut or garbled body would fail here.
  EXPECT_NE(qbo_emulator::parse_json(record.body), nullptr);
}

}  // namespace
}  // namespace emulator_test
