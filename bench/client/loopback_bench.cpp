// One recorded 1,000-customer query page executed and walked (ten fields a record) through the registered
// functions, against a loopback server inside the benchmark that answers the same body from memory; beside
// a plain libcurl GET of that body plus one simdjson parse. The service's network and the emulator's own
// work are out of both figures.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/client/page_walk.h"
#include "platform/text/base64.h"
#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/values.h"

namespace {

const char kRealm[] = "9341452093841029";

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Fixture {
  std::string page = FileText(QUILLMARK_PAGE_FILE);
  std::string companyInfo = FileText(QUILLMARK_COMPANY_INFO_FILE);
  httplib::Server server;
  std::thread serving;
  int port = 0;
  std::unique_ptr<fmhost::PluginHost> host;
  std::string tempDir;
};

Fixture* g_fixture = nullptr;

// The harness's own work per call is kept small (no vector of strings, no name built per call) so that
// the figure is the plug-in's and the host's.
std::string Call(const std::string& name, std::initializer_list<std::string_view> args = {}) {
  std::vector<fmx::Data> values;
  values.reserve(args.size());
  for (std::string_view a : args) values.push_back(fmhost::TextValue(a));
  return g_fixture->host->Call(name, std::move(values)).Text();
}

bool SetUpFixture(std::string* error) {
  g_fixture = new Fixture();
  Fixture& f = *g_fixture;
  if (f.page.empty() || f.companyInfo.empty()) {
    *error = "the recorded answers cannot be read";
    return false;
  }
  f.server.Get(R"(/production/v3/company/\d+/query)", [&f](const httplib::Request&, httplib::Response& res) {
    res.set_content(f.page, "application/json");
  });
  f.server.Get(R"(/production/v3/company/\d+/companyinfo/\d+)",
               [&f](const httplib::Request&, httplib::Response& res) {
                 res.set_content(f.companyInfo, "application/json");
               });
  f.port = f.server.bind_to_any_port("127.0.0.1");
  if (f.port <= 0) {
    *error = "the loopback server cannot listen";
    return false;
  }
  f.serving = std::thread([&f] { f.server.listen_after_bind(); });

  char pattern[] = "/tmp/quillmark-bench-XXXXXX";
  f.tempDir = mkdtemp(pattern);
  const std::string base = "http://127.0.0.1:" + std::to_string(f.port);
  const std::map<std::string, std::string> settings = {
      {"QUILLMARK_productionBaseURL", base + "/production"},
      {"QUILLMARK_sandboxBaseURL", base + "/sandbox"},
      {"QUILLMARK_clientID", "QMprodClientId0000000000000000000000000000000000"},
      {"QUILLMARK_clientSecret", "QMprodSecret000000000000000000000000000"},
      {"QUILLMARK_clientIDDev", "QMsandboxClientId000000000000000000000000000000"},
      {"QUILLMARK_clientSecretDev", "QMsandboxSecret00000000000000000000000"},
      {"QUILLMARK_logPath", f.tempDir + "/LogFile.txt"},
      // The plug-in's own work: a server in this process that compressed each page would put its own cost,
      // and the decoding's, into every figure (bench/network measures compression over a link).
      {"QUILLMARK_compressAnswers", "0"},
  };
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);

  f.host = std::make_unique<fmhost::PluginHost>(QUILLMARK_BUNDLE_DIR);
  if (!f.host->Open(error)) return false;
  f.host->Load(65);
  const long long expiresOn = static_cast<long long>(std::time(nullptr)) + 3600;
  const std::string text =
      "token_type=bearer|*|expires_in=3600|*|refresh_token=AB11loopbackrefresh|*|x_refresh_token_expires_in="
      "8726400|*|access_token=loopbackaccess|*|expires_on=" +
      std::to_string(expiresOn) + ".000000|*|companyId=" + kRealm +
      "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=false";
  if (Call("KVTL_SLoadSessionInfo", {text::EncodeBase64(text)}) != "0") {
    *error = "the session did not load: " + Call("KVTL_SGetStatus");
    return false;
  }
  return true;
}

// The page executed and walked; `logged` with the diagnostic log on for the walk.
void PageExecuteAndWalk(benchmark::State& state, bool logged) {
  static const std::string kGetField = "KVTL_RsGetFirstFieldValue", kNext = "KVTL_RsOpenNextRecord";
  long long records = 0;
  if (logged && Call("KVTL_LogSet", {"1"}) != "0") {
    state.SkipWithError("the log cannot be turned on");
    return;
  }
  for (auto _ : state) {
    if (Call("KVTL_RqNew", {"Query", "Customer"}) != "0" ||
        Call("KVTL_RqSetFieldValue", {"QueryString", kPageQuery}) != "0" || Call("KVTL_RqExecute") != "0") {
      state.SkipWithError(Call("KVTL_SGetStatus").c_str());
      return;
    }
    records = 0;
    do {
      for (const char* field : kFields) benchmark::DoNotOptimize(Call(kGetField, {field}));
      ++records;
    } while (Call(kNext) == "0");
  }
  state.counters["records"] = static_cast<double>(records);
  if (logged) {
    Call("KVTL_LogSet", {"0"});
    // The log grows by megabytes a page: each run begins with an empty one.
    (void)std::remove((g_fixture->tempDir + "/LogFile.txt").c_str());
  }
}

void BM_LoopbackPageExecuteAndWalk(benchmark::State& state) {
  PageExecuteAndWalk(state, false);
}
BENCHMARK(BM_LoopbackPageExecuteAndWalk)->Unit(benchmark::kMillisecond);

void BM_LoopbackPageExecuteAndWalkLogged(benchmark::State& state) {
  PageExecuteAndWalk(state, true);
}
BENCHMARK(BM_LoopbackPageExecuteAndWalkLogged)->Unit(benchmark::kMillisecond);

// The floor any walk through the host stands on: the same number of calls (ten reads and one step a record,
// three to compose and execute), each to the cheapest registered function, which reads nothing.
void BM_LoopbackCallsAlone(benchmark::State& state) {
  static const std::string kVersion = "KVTL_Version";
  constexpr int kCalls = 3 + 1000 * 11;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(Call(kVersion));
  }
}
BENCHMARK(BM_LoopbackCallsAlone)->Unit(benchmark::kMillisecond);

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_LoopbackPlainGetAndSimdjsonParse(benchmark::State& state) {
  const std::string url = "http://127.0.0.1:" + std::to_string(g_fixture->port) + "/production/v3/company/" +
                          kRealm + "/query?query=page&minorversion=75";
  CURL* curl = curl_easy_init();
  for (auto _ : state) {
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("the plain GET failed");
      break;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body).get(root) != simdjson::SUCCESS) state.SkipWithError("the page did not parse");
    benchmark::DoNotOptimize(root);
  }
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_LoopbackPlainGetAndSimdjsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  if (!SetUpFixture(&error)) {
    std::fprintf(stderr, "bench_client_loopback: %s\n", error.c_str());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plain = reporter.times["BM_LoopbackPlainGetAndSimdjsonParse"];
  if (plain > 0 && reporter.times.count("BM_LoopbackPageExecuteAndWalk"))
    std::printf("ratio BM_LoopbackPageExecuteAndWalk / BM_LoopbackPlainGetAndSimdjsonParse: %.2f\n",
                reporter.times["BM_LoopbackPageExecuteAndWalk"] / plain);
  if (reporter.times.count("BM_LoopbackPageExecuteAndWalk") &&
      reporter.times.count("BM_LoopbackPageExecuteAndWalkLogged"))
    std::printf(
        "ratio log on / log off (BM_LoopbackPageExecuteAndWalkLogged / BM_LoopbackPageExecuteAndWalk): "
        "%.2f\n",
        reporter.times["BM_LoopbackPageExecuteAndWalkLogged"] /
            reporter.times["BM_LoopbackPageExecuteAndWalk"]);
  if (plain > 0 && reporter.times.count("BM_LoopbackCallsAlone"))
    std::printf("floor (BM_LoopbackPlainGetAndSimdjsonParse + BM_LoopbackCallsAlone) / plain: %.2f\n",
                (plain + reporter.times["BM_LoopbackCallsAlone"]) / plain);
  g_fixture->host.reset();
  g_fixture->server.stop();
  g_fixture->serving.join();
  const std::string command = "rm -rf '" + g_fixture->tempDir + "'";
  (void)std::system(command.c_str());
  delete g_fixture;
  benchmark::Shutdown();
  return 0;
}
