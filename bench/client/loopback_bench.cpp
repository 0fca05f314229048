// One recorded 1,000-customer query page executed and walked (ten fields a record) through the registered
// functions, against a loopback server inside the benchmark that answers the same body from memory; beside
// a plain libcurl GET of that body plus one simdjson parse. The service's network and the emulator's own
// work are out of both figures.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bench/client/loopback_page.h"
#include "bench/client/page_walk.h"

namespace {

const char kRealm[] = "9341452093841029";

LoopbackPage* g_page = nullptr;

std::string Call(const std::string& name, std::initializer_list<std::string_view> args = {}) {
  return g_page->Call(name, args);
}

// The page executed and walked; `logged` with the diagnostic log on for the walk.
void PageExecuteAndWalk(benchmark::State& state, bool logged) {
  long long records = 0;
  if (logged && Call("KVTL_LogSet", {"1"}) != "0") {
    state.SkipWithError("the log cannot be turned on");
    return;
  }
  std::string error;
  for (auto _ : state) {
    records = ExecuteAndWalkPage(*g_page, &error);
    if (records < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["records"] = static_cast<double>(records);
  if (logged) {
    Call("KVTL_LogSet", {"0"});
    // The log grows by megabytes a page: each run begins with an empty one.
    (void)std::remove((g_page->dir() + "/LogFile.txt").c_str());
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
void CallsAlone() {
  static const std::string kVersion = "KVTL_Version";
  constexpr int kCalls = 3 + 1000 * 11;
  for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(Call(kVersion));
}

void BM_LoopbackCallsAlone(benchmark::State& state) {
  for (auto _ : state) CallsAlone();
}
BENCHMARK(BM_LoopbackCallsAlone)->Unit(benchmark::kMillisecond);

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The page fetched with a plain libcurl GET on `curl` and parsed once with simdjson. False when either
// failed.
bool PlainGetAndParse(CURL* curl) {
  static const std::string url = "http://127.0.0.1:" + std::to_string(g_page->port()) +
                                 "/production/v3/company/" + kRealm + "/query?query=page&minorversion=75";
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK) return false;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(body).get(root) != simdjson::SUCCESS) return false;
  benchmark::DoNotOptimize(root);
  return true;
}

void BM_LoopbackPlainGetAndSimdjsonParse(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  for (auto _ : state) {
    if (!PlainGetAndParse(curl)) {
      state.SkipWithError("the plain GET or the parse failed");
      break;
    }
  }
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_LoopbackPlainGetAndSimdjsonParse)->Unit(benchmark::kMillisecond);

// The walk over its floor from runs taken in turn within each iteration, so that both sides meet the same
// load on the machine: the median of the iterations' ratios. The time shown is of all three runs.
void BM_LoopbackWalkOverFloor(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  std::string error;
  std::vector<double> ratios;
  auto seconds = [](auto&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    bool ran = true;
    const double walk = seconds([&] { ran = ExecuteAndWalkPage(*g_page, &error) >= 0; });
    const double calls = seconds([] { CallsAlone(); });
    const double plain = seconds([&] { ran = PlainGetAndParse(curl) && ran; });
    if (!ran) {
      state.SkipWithError("a run failed");
      break;
    }
    ratios.push_back(walk / (calls + plain));
  }
  curl_easy_cleanup(curl);
  std::sort(ratios.begin(), ratios.end());
  state.counters["walk_over_floor"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_LoopbackWalkOverFloor)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  g_page = new LoopbackPage();
  if (!g_page->Start(&error)) {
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
  if (plain > 0 && reporter.times.count("BM_LoopbackCallsAlone")) {
    const double floor = plain + reporter.times["BM_LoopbackCallsAlone"];
    std::printf("floor (BM_LoopbackPlainGetAndSimdjsonParse + BM_LoopbackCallsAlone) / plain: %.2f\n",
                floor / plain);
    if (reporter.times.count("BM_LoopbackPageExecuteAndWalk"))
      std::printf("ratio BM_LoopbackPageExecuteAndWalk / floor: %.2f\n",
                  reporter.times["BM_LoopbackPageExecuteAndWalk"] / floor);
  }
  delete g_page;
  benchmark::Shutdown();
  return 0;
}
