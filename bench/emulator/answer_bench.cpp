// The program's answer times over loopback HTTP: one kept-alive libcurl connection that takes the bytes as
// sent (not decoded), against an emulator holding 10,000 generated customers. Each run reports the bytes of
// the answer's body as "bytes".
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tools/qbo-emulator/launcher/emulator_process.h"

namespace {

// Times whole HTTP requests against one emulator that is started, seeded and given a token on
// first use, then shared by every benchmark. A benchmark passes its query to Query or its path to
// Resource; both check that the emulator is ready, prepare a Connection of their own and hand it
// to Run, which repeats the identical request. Setup happens before the timed loop. A failure at
// any stage is reported through SkipWithError, so one benchmark can fail without ending the
// program.
constexpr int kSeededCustomers = 10000;
// Positions count from 1, so this asks for customers 5001 to 6000 of the 10,000, a full page from
// the middle.
constexpr char kPage[] = "SELECT * FROM Customer STARTPOSITION 5001 MAXRESULTS 1000";

// libcurl may deliver one body in many pieces, hence the append. Returning anything but the number
// of bytes received would make it abort the transfer. `out` must be the std::string set as
// CURLOPT_WRITEDATA.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Percent-encodes text for a URL: "SELECT * FROM" becomes "SELECT%20%2A%20FROM". libcurl allocates
// the result, so it is copied and then released with curl_free; a failed escape gives an empty
// string.
std::string Escaped(CURL* curl, const std::string& text) {
  char* escaped = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

// The emulator seeded once for the whole program, with a token of its production company.
class Emulator {
 public:
  static Emulator& Get() {
    static Emulator emulator;
    return emulator;
  }
  // An empty error_ is the only mark of success, so every step of the constructor that gives up
  // has to leave a reason there.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The resource is appended as it stands, so callers escape whatever a URL cannot carry, as Query
  // does.
  std::string Api(const std::string& resource) const {
    return process_.baseURL() + "/production/v3/company/" + realm_ + "/" + resource;
  }
  const std::string& token() const { return token_; }

 private:
  // The limits are posted before anything is timed, and the token comes last. Since the instance
  // is a static, a failure here is kept and every later benchmark skips with the same reason.
  Emulator() {
    if (!process_.Start({}, &error_)) return;
    process_.Post("/_emulator/limits", R"({"requestsPerMinute":0,"batchRequestsPerMinute":0})");
    const HttpAnswer seeded =
        process_.Post("/_emulator/seed", R"({"environment":"production","entity":"Customer","count":)" +
                                             std::to_string(kSeededCustomers) + "}");
    if (seeded.status != 200) {
      error_ = "the emulator did not seed: " + seeded.body;
      return;
    }
    // The temporary answer lives until the end of this full expression, so its text is still valid
    // while Jansson parses it. An answer that is not JSON gives null, which the Jansson calls
    // below accept, ending in an empty token_ and an error.
    json_t* tokens = json_loads(
        process_.Post("/_emulator/tokens", R"({"environment":"production"})").body.c_str(), 0, nullptr);
    // Both strings belong to the parsed tree, so they are copied into members before json_decref
    // frees it.
    const char* access = json_string_value(json_object_get(tokens, "access_token"));
    const char* realm = json_string_value(json_object_get(tokens, "realmId"));
    token_ = access ? access : "";
    realm_ = realm ? realm : "";
    json_decref(tokens);
    if (token_.empty()) error_ = "the emulator issued no token";
  }

  EmulatorProcess process_;
  std::string error_;
  std::string token_;
  std::string realm_;
};

// One connection, kept alive across the iterations of a benchmark.
class Connection {
 public:
  Connection() : curl_(curl_easy_init()) {}
  ~Connection() {
    curl_slist_free_all(headers_);
    if (curl_) curl_easy_cleanup(curl_);
  }
  // A copy would free the same handle and header list twice, and libcurl holds the addresses of
  // this object's body_ and answer_.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sets the request every Call() makes; `body` empty for a GET.
  bool Prepare(const std::string& url, const std::string& accept, const std::string& accept_encoding,
               const std::string& body = "") {
    if (!curl_) return false;
    // libcurl does not copy CURLOPT_POSTFIELDS data, so the body is kept in a member that outlives
    // every Call().
    body_ = body;
    // Headers are added to the list already there, so Prepare is meant to be called once per
    // Connection. libcurl keeps only a pointer to the list, which is why the destructor frees it
    // and not this method.
    headers_ = curl_slist_append(headers_, ("Authorization: Bearer " + Emulator::Get().token()).c_str());
    headers_ = curl_slist_append(headers_, ("Accept: " + accept).c_str());
    headers_ = curl_slist_append(headers_, ("Accept-Encoding: " + accept_encoding).c_str());
    if (!body_.empty()) headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    // The chain stops at the first refused option. With content decoding off, a gzip answer is
    // collected still compressed, so "bytes" shows the size on the wire and no decompression is
    // timed.
    return curl_easy_setopt(curl_, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
           curl_easy_setopt(curl_, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK &&
           curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect) == CURLE_OK &&
           curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_) == CURLE_OK &&
           (body_.empty() ||
            (curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.c_str()) == CURLE_OK &&
             curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size())) == CURLE_OK));
  }
  // Makes the request; false unless the answer is a 200.
  bool Call() {
    // Collect only appends, so without this each answer would pile onto the previous one.
    answer_.clear();
    long status = 0;
    return curl_easy_perform(curl_) == CURLE_OK &&
           curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }
  const std::string& answer() const { return answer_; }
  std::string Escape(const std::string& text) { return Escaped(curl_, text); }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string body_;
  std::string answer_;
};

// The handle keeps its connection between calls, so only the first call has to connect. The loop
// must be left by hand after SkipWithError; the message quotes at most 200 bytes of the answer.
void Run(benchmark::State& state, Connection& connection) {
  for (auto _ : state) {
    if (!connection.Call()) {
      state.SkipWithError(("the emulator did not answer 200: " + connection.answer().substr(0, 200)).c_str());
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(connection.answer().size());
}

void Query(benchmark::State& state, const std::string& text, const char* accept,
           const char* accept_encoding) {
  Emulator& emulator = Emulator::Get();
  if (!emulator.ready()) {
    state.SkipWithError(emulator.error().c_str());
    return;
  }
  Connection connection;
  if (!connection.Prepare(emulator.Api("query?query=" + connection.Escape(text)), accept, accept_encoding)) {
    state.SkipWithError("libcurl refused an option");
    return;
  }
  Run(state, connection);
}

const char* const kEncodings[] = {"identity", "gzip", "deflate"};

// range(0): the Accept-Encoding of kEncodings.
void BM_Page(benchmark::State& state) {
  const char* encoding = kEncodings[state.range(0)];
  state.SetLabel(encoding);
  Query(state, kPage, "application/json", encoding);
}
// DenseRange includes both ends, so 0 to 2 runs all three encodings. Real time is used because
// this thread mostly waits for the answer, which its own CPU time would not show.
BENCHMARK(BM_Page)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageAsXml(benchmark::State& state) {
  const char* encoding = kEncodings[state.range(0)];
  state.SetLabel(encoding);
  Query(state, kPage, "application/xml", encoding);
}
// Only indexes 0 and 1, identity and gzip, are run for XML.
BENCHMARK(BM_PageAsXml)->DenseRange(0, 1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageOrderedByName(benchmark::State& state) {
  Query(state, "SELECT * FROM Customer ORDERBY DisplayName DESC STARTPOSITION 5001 MAXRESULTS 1000",
        "application/json", "gzip");
}
BENCHMARK(BM_PageOrderedByName)->UseRealTime()->Unit(benchmark::kMillisecond);

// The customers were all seeded just now, so the condition holds for each of them and the page is
// still full: the filter adds work without shrinking the answer.
void BM_PageChangedSince(benchmark::State& state) {
  Query(state,
        "SELECT * FROM Customer WHERE MetaData.LastUpdatedTime >= '2000-01-01T00:00:00Z' ORDERBY "
        "MetaData.LastUpdatedTime STARTPOSITION 5001 MAXRESULTS 1000",
        "application/json", "gzip");
}
BENCHMARK(BM_PageChangedSince)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageProjected(benchmark::State& state) {
  Query(state, "SELECT Id, DisplayName, Balance FROM Customer STARTPOSITION 5001 MAXRESULTS 1000",
        "application/json", "gzip");
}
BENCHMARK(BM_PageProjected)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Count(benchmark::State& state) {
  Query(state, "SELECT count(*) FROM Customer", "application/json", "gzip");
}
BENCHMARK(BM_Count)->UseRealTime()->Unit(benchmark::kMicrosecond);

// An empty body makes a GET, any other a JSON POST. The resource must already be fit for a URL.
void Resource(benchmark::State& state, const std::string& resource, const std::string& body = "") {
  Emulator& emulator = Emulator::Get();
  if (!emulator.ready()) {
    state.SkipWithError(emulator.error().c_str());
    return;
  }
  Connection connection;
  if (!connection.Prepare(emulator.Api(resource), "application/json", "gzip", body)) {
    state.SkipWithError("libcurl refused an option");
    return;
  }
  Run(state, connection);
}

void BM_ReadCustomer(benchmark::State& state) {
  Resource(state, "customer/5001");
}
BENCHMARK(BM_ReadCustomer)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Three items, each a page of 1,000.
void BM_BatchOfPages(benchmark::State& state) {
  std::string items;
  for (int page = 0; page < 3; ++page) {
    if (page) items += ',';
    // Pages 0, 1 and 2 start at positions 1, 1001 and 2001, so the items do not overlap.
    items += R"({"bId":")" + std::to_string(page) + R"(","Query":"SELECT * FROM Customer STARTPOSITION )" +
             std::to_string(page * 1000 + 1) + R"( MAXRESULTS 1000"})";
  }
  Resource(state, "batch", R"({"BatchItemRequest":[)" + items + "]}");
}
BENCHMARK(BM_BatchOfPages)->UseRealTime()->Unit(benchmark::kMillisecond);

// Every customer changed since a day ago (all of them were seeded now): the first 1,000.
void BM_ChangeDataCapture(benchmark::State& state) {
  std::time_t day_ago = std::time(nullptr) - 86400;
  std::tm utc{};
  // The time is broken down as UTC because the format ends in a literal Z. The result has only
  // digits, hyphens, colons, T and Z, so it goes into the URL unescaped.
  gmtime_r(&day_ago, &utc);
  char since[32];
  std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", &utc);
  Resource(state, std::string("cdc?entities=Customer&changedSince=") + since);
}
BENCHMARK(BM_ChangeDataCapture)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
