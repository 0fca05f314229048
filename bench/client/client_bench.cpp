// The cost of one 1,000-customer query page executed and walked through the host, beside a plain libcurl GET
// of the same URL parsed once with Jansson; and the TCP connections that 100 sequential counts open.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/client/page_walk.h"
#include "platform/text/base64.h"
#include "platform/text/percent.h"
#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/values.h"
#include "tools/qbo-emulator/launcher/emulator_process.h"

namespace {

// State that the benchmarks below share. Members are destroyed in reverse order, so the host would
// go before the emulator it talks to; main still resets the host by hand, because the folder
// removal has to come after it too.
struct Fixture {
  EmulatorProcess emulator;
  std::unique_ptr<fmhost::PluginHost> host;
  std::string accessToken, realmId, pageURL, tempDir;
  bool ready = false;
};

// Set by SetUpFixture before the benchmarks run and deleted at the end of main. The calls below go
// through it, so none may be made before its host is loaded.
Fixture* g_fixture = nullptr;

// A call of the FileMaker session `session` (1: the one that loaded the company).
std::string CallAs(uint64_t session, const std::string& name, const std::vector<std::string>& args = {}) {
  std::vector<fmx::Data> values;
  for (const std::string& a : args) values.push_back(fmhost::TextValue(a));
  fmhost::CallOptions options;
  options.sessionId = session;
  return g_fixture->host->Call(name, values, options).Text();
}

std::string Call(const std::string& name, const std::vector<std::string>& args = {}) {
  return CallAs(1, name, args);
}

// Jansson answers null for a null object, an absent member or a member that is not a string; all
// three become an empty string here.
std::string Member(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text ? text : "";
}

// The order matters: the emulator must run before its settings can be asked for, the environment
// must be filled before the bundle is opened, and the session can only be loaded through a loaded
// host.
bool SetUpFixture(std::string* error) {
  g_fixture = new Fixture();
  Fixture& f = *g_fixture;
  if (!f.emulator.Start({}, error)) return false;
  // A writable array, since mkdtemp replaces the six X characters in place.
  char pattern[] = "/tmp/quillmark-bench-XXXXXX";
  f.tempDir = mkdtemp(pattern);
  std::map<std::string, std::string> settings = f.emulator.settings();
  settings["QUILLMARK_clientID"] = "QMprodClientId0000000000000000000000000000000000";
  settings["QUILLMARK_clientSecret"] = "QMprodSecret000000000000000000000000000";
  settings["QUILLMARK_clientIDDev"] = "QMsandboxClientId000000000000000000000000000000";
  settings["QUILLMARK_clientSecretDev"] = "QMsandboxSecret00000000000000000000000";
  settings["QUILLMARK_logPath"] = f.tempDir + "/LogFile.txt";
  // The last argument, 1, overwrites a variable this process inherited, so settings of the calling
  // shell do not leak into the figures.
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);

  // Benchmarks send far more than the service's 500 requests a minute.
  f.emulator.Post("/_emulator/limits", R"({"requestsPerMinute":0,"batchRequestsPerMinute":0})");
  // A page of exactly 1,000 customers: the company's own and seeded ones.
  f.emulator.Post("/_emulator/seed", R"({"environment":"production","entity":"Customer","count":1000})");
  json_t* tokens = json_loads(
      f.emulator.Post("/_emulator/tokens", R"({"environment":"production"})").body.c_str(), 0, nullptr);
  // Copied into strings before json_decref below, which frees the text Jansson lent.
  f.accessToken = Member(tokens, "access_token");
  f.realmId = Member(tokens, "realmId");
  std::string refresh = Member(tokens, "refresh_token");
  long long expiresOn = json_integer_value(json_object_get(tokens, "expires_on"));
  json_decref(tokens);

  f.host = std::make_unique<fmhost::PluginHost>(QUILLMARK_BUNDLE_DIR);
  if (!f.host->Open(error)) return false;
  f.host->Load(65);
  // Pairs of name=value joined by "|*|". The expiry gets six decimals as text: 1700000000 becomes
  // "1700000000.000000".
  std::string text = "token_type=bearer|*|expires_in=3600|*|refresh_token=" + refresh +
                     "|*|x_refresh_token_expires_in=8726400|*|access_token=" + f.accessToken +
                     "|*|expires_on=" + std::to_string(expiresOn) + ".000000|*|companyId=" + f.realmId +
                     "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=false";
  if (Call("KVTL_SLoadSessionInfo", {text::EncodeBase64(text)}) != "0") {
    *error = "the session did not load: " + Call("KVTL_SGetStatus");
    return false;
  }
  // The query ExecutePage sets, percent-encoded because it holds spaces, so that the plain GET
  // asks for the same page.
  f.pageURL = settings["QUILLMARK_productionBaseURL"] + "/v3/company/" + f.realmId +
              "/query?query=" + text::PercentEncode(kPageQuery) + "&minorversion=55";
  f.ready = true;
  return true;
}

// The chain stops at the first answer other than "0", so no further request step runs between a
// failure and the caller's KVTL_SGetStatus.
bool ExecutePage(uint64_t session = 1) {
  return CallAs(session, "KVTL_RqNew", {"Query", "Customer"}) == "0" &&
         CallAs(session, "KVTL_RqSetFieldValue", {"QueryString", kPageQuery}) == "0" &&
         CallAs(session, "KVTL_RqExecute") == "0";
}

// `pages` pages executed and walked by FileMaker session `session`; false when one failed.
bool WalkPages(uint64_t session, int pages) {
  for (int page = 0; page < pages; ++page) {
    if (!ExecutePage(session)) return false;
    // The first record is read before the first KVTL_RsOpenNextRecord, hence do-while. A page of
    // 1,000 records takes 10,000 reads and 1,000 steps, the last of which ends the walk by not
    // answering "0".
    do {
      for (const char* field : kFields)
        benchmark::DoNotOptimize(CallAs(session, "KVTL_RsGetFirstFieldValue", {field}));
    } while (CallAs(session, "KVTL_RsOpenNextRecord") == "0");
  }
  return true;
}

// Forty pages: walked by one session, or by four sessions at once (sessions that loaded nothing work with
// the company the first one loaded), ten each.
void BM_OneSessionFortyPages(benchmark::State& state) {
  for (auto _ : state) {
    if (!WalkPages(1, 40)) {
      state.SkipWithError(Call("KVTL_SGetStatus").c_str());
      return;
    }
  }
}

// Four times ten pages equals the forty of BM_OneSessionFortyPages, so the two times compare
// directly. Starting and joining the threads is part of the time.
void BM_FourSessionsTenPagesEach(benchmark::State& state) {
  for (auto _ : state) {
    bool ok[4] = {false, false, false, false};
    std::vector<std::thread> sessions;
    // Sessions 2 to 5, leaving 1 to the one that loaded the company. Each thread writes its own
    // element of ok, so no lock is needed; k is captured by value because it changes while the
    // threads run.
    for (int k = 0; k < 4; ++k)
      sessions.emplace_back([&ok, k] { ok[k] = WalkPages(static_cast<uint64_t>(k + 2), 10); });
    // The joins must precede the reading of ok: they make the threads' writes visible here.
    for (std::thread& session : sessions) session.join();
    if (!(ok[0] && ok[1] && ok[2] && ok[3])) {
      state.SkipWithError("a session's page failed");
      return;
    }
  }
}

void BM_HostQueryExecuteOnly(benchmark::State& state) {
  for (auto _ : state) {
    if (!ExecutePage()) {
      state.SkipWithError(Call("KVTL_SGetStatus").c_str());
      return;
    }
  }
}

// The same request as BM_HostQueryExecuteOnly plus the walk, so the difference between the two is
// what reading the records costs.
void BM_HostQueryExecuteAndWalk(benchmark::State& state) {
  long long records = 0;
  for (auto _ : state) {
    if (!ExecutePage()) {
      state.SkipWithError(Call("KVTL_SGetStatus").c_str());
      return;
    }
    // Reset in each iteration so that the counter shows the records of one page and not a sum over
    // the run.
    records = 0;
    do {
      for (const char* field : kFields) benchmark::DoNotOptimize(Call("KVTL_RsGetFirstFieldValue", {field}));
      ++records;
    } while (Call("KVTL_RsOpenNextRecord") == "0");
  }
  state.counters["records"] = static_cast<double>(records);
}

// libcurl hands over a body in pieces, so each is appended. Returning a number other than the
// bytes received would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_PlainGetAndParse(benchmark::State& state) {
  // One handle serves all iterations, which lets libcurl keep the connection open between the
  // GETs.
  CURL* curl = curl_easy_init();
  std::string authorization = "Authorization: Bearer " + g_fixture->accessToken;
  // libcurl keeps only a pointer to this list, so it is freed after the last transfer.
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  for (auto _ : state) {
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, g_fixture->pageURL.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("the plain GET failed");
      // Leaves the loop without returning, so that the list and the handle are still freed.
      break;
    }
    json_t* root = json_loadb(body.data(), body.size(), 0, nullptr);
    // These lookups accept null, so a body that does not parse counts as 0 customers and fails the
    // check below.
    size_t count = json_array_size(json_object_get(json_object_get(root, "QueryResponse"), "Customer"));
    if (count != 1000) state.SkipWithError("the page does not hold 1,000 customers");
    json_decref(root);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

long long Connections() {
  json_t* stats = json_loads(g_fixture->emulator.Get("/_emulator/stats").body.c_str(), 0, nullptr);
  long long connections = json_integer_value(json_object_get(stats, "connections"));
  json_decref(stats);
  return connections;
}

void BM_HundredSequentialCounts(benchmark::State& state) {
  long long opened = 0;
  for (auto _ : state) {
    // If before is 7 and the counts reuse the open connection, the second reading is 8 and opened
    // is 0; if each count opened its own, it would be 108 and opened 100.
    long long before = Connections();
    for (int i = 0; i < 100; ++i) {
      // Success here is a number as text, so "0" would be a valid count and failure has to be told
      // by the error text.
      if (Call("KVTL_SCountEntities", {"Customer"}) == "!!ERROR!!") {
        state.SkipWithError("a count failed");
        return;
      }
    }
    // New connections beyond the one the session load left open; the second stats request opens its own.
    opened = Connections() - before - 1;
  }
  state.counters["new_tcp_connections"] = static_cast<double>(opened);
}

// All share one unit because the reporter keeps times in each run's own unit and main divides them
// by one another.
BENCHMARK(BM_HostQueryExecuteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostQueryExecuteAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGetAndParse)->Unit(benchmark::kMillisecond);
// The fixed count replaces the library's own choice: 3 iterations make 300 counts, and 2 of either
// session benchmark walk 80 pages.
BENCHMARK(BM_HundredSequentialCounts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OneSessionFortyPages)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FourSessionsTenPagesEach)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  if (!SetUpFixture(&error)) {
    std::fprintf(stderr, "bench_client: %s\n", error.c_str());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Indexing the map yields 0 for a benchmark that was filtered out or failed; the test below then
  // skips the division.
  double plain = reporter.times["BM_PlainGetAndParse"];
  if (plain > 0) {
    for (const char* name : {"BM_HostQueryExecuteOnly", "BM_HostQueryExecuteAndWalk"}) {
      if (reporter.times.count(name))
        std::printf("ratio %s / BM_PlainGetAndParse: %.2f\n", name, reporter.times[name] / plain);
    }
  }
  // Runs with a fixed number of iterations are reported under names that end in "/iterations:N".
  auto timeOf = [&](const std::string& prefix) {
    // Finding the prefix at position 0 means the name starts with it, as
    // "BM_OneSessionFortyPages/iterations:2" does.
    for (const auto& [name, time] : reporter.times)
      if (name.rfind(prefix, 0) == 0) return time;
    return 0.0;
  };
  // Equal work on both sides: 1.00 would mean that four sessions gain nothing over one, 0.25 that
  // they run fully in parallel.
  const double one = timeOf("BM_OneSessionFortyPages"), four = timeOf("BM_FourSessionsTenPagesEach");
  if (one > 0 && four > 0)
    std::printf(
        "ratio four sessions at once / one session (BM_FourSessionsTenPagesEach / BM_OneSessionFortyPages): "
        "%.2f\n",
        four / one);
  // Unloaded first, while the emulator still runs and the folder with its log path still exists.
  g_fixture->host.reset();
  std::error_code ignored;
  std::filesystem::remove_all(g_fixture->tempDir, ignored);
  delete g_fixture;
  benchmark::Shutdown();
  return 0;
}
