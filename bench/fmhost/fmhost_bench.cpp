// 100,000 passes of a loop that calls KVTL_Version and steps to the next record until "END": once as a
// script through the host's runner (results written as lines, readable or JSON), once as a C++ loop making
// the same calls through the host library. The difference is what the host adds per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/script_runner.h"
#include "tools/fmhost/values.h"

namespace {

constexpr int kPasses = 100000;

const char kScript[] =
    "Loop\n"
    "  KVTL_Version\n"
    "  Exit Loop If [ KVTL_RsOpenNextRecord = \"END\" ]\n"
    "End Loop\n";

fmhost::PluginHost& Host() {
  static std::unique_ptr<fmhost::PluginHost> host = [] {
    auto h = std::make_unique<fmhost::PluginHost>(QUILLMARK_BUNDLE_DIR);
    h->Open(nullptr);
    h->Load(65);
    return h;
  }();
  return *host;
}

// A response of kPasses empty records, with the first one open.
void LoadRecords(fmhost::PluginHost& host) {
  static const fmx::Data records = [] {
    std::string text = "[";
    for (int i = 0; i < kPasses; ++i) text += i == 0 ? "{}" : ",{}";
    return fmhost::TextValue(text + "]");
  }();
  host.Call("KVTL_RsUseJSON", {records});
  host.Call("KVTL_RsOpenFirstRecord", {});
}

// The C++ loop: the calls alone; the result of KVTL_Version is not looked at. Answers the passes made.
int CppLoop(fmhost::PluginHost& host) {
  int passes = 0;
  for (;;) {
    ++passes;
    fmhost::CallResult version = host.Call("KVTL_Version", {});
    benchmark::DoNotOptimize(version);
    if (host.Call("KVTL_RsOpenNextRecord", {}).Text() == "END") break;
  }
  return passes;
}

// The same calls, each result read as text, as any caller that uses the results (the host among them) must.
void CppLoopReadingResults(fmhost::PluginHost& host) {
  for (;;) {
    benchmark::DoNotOptimize(host.Call("KVTL_Version", {}).Text());
    if (host.Call("KVTL_RsOpenNextRecord", {}).Text() == "END") break;
  }
}

// The script through the host's runner, parsed and run, its lines written to `sink`. False with the reason.
bool ScriptLoop(fmhost::PluginHost& host, bool json, std::ostream& sink, std::string* error) {
  fmhost::ScriptOptions options;
  options.json = json;
  std::istringstream script(kScript);
  std::ostringstream err;
  fmhost::ScriptRunner runner(host, options);
  if (runner.Run(script, sink, err) == 0) return true;
  *error = err.str();
  return false;
}

void BM_CppLoopThroughHostLibrary(benchmark::State& state) {
  fmhost::PluginHost& host = Host();
  for (auto _ : state) {
    state.PauseTiming();
    LoadRecords(host);
    state.ResumeTiming();
    if (CppLoop(host) != kPasses) state.SkipWithError("the walk did not take every record");
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_CppLoopThroughHostLibrary)->Unit(benchmark::kMillisecond);

void BM_CppLoopReadingResults(benchmark::State& state) {
  fmhost::PluginHost& host = Host();
  for (auto _ : state) {
    state.PauseTiming();
    LoadRecords(host);
    state.ResumeTiming();
    CppLoopReadingResults(host);
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_CppLoopReadingResults)->Unit(benchmark::kMillisecond);

void BM_ScriptLoop(benchmark::State& state) {
  fmhost::PluginHost& host = Host();
  bool json = state.range(0) != 0;
  std::ofstream sink("/dev/null");
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    LoadRecords(host);
    state.ResumeTiming();
    if (!ScriptLoop(host, json, sink, &error)) state.SkipWithError(error.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  state.SetLabel(json ? "--json" : "readable");
}
BENCHMARK(BM_ScriptLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The ratios themselves, from runs taken in turn within each iteration so that both sides of a ratio meet the
// same load on the machine: script / C++ loop, script / C++ loop reading its results, and --json / readable.
// Each counter is the median of its iterations' ratios; the time shown is of all four runs.
void BM_Ratios(benchmark::State& state) {
  fmhost::PluginHost& host = Host();
  std::ofstream sink("/dev/null");
  std::string error;
  std::vector<double> overCpp, overReading, jsonOverReadable;
  auto seconds = [&](auto&& run) {
    LoadRecords(host);
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    double cpp = seconds([&] { CppLoop(host); });
    double reading = seconds([&] { CppLoopReadingResults(host); });
    bool ran = true;
    double readable = seconds([&] { ran = ScriptLoop(host, false, sink, &error) && ran; });
    double json = seconds([&] { ran = ScriptLoop(host, true, sink, &error) && ran; });
    if (!ran) state.SkipWithError(error.c_str());
    overCpp.push_back(readable / cpp);
    overReading.push_back(readable / reading);
    jsonOverReadable.push_back(json / readable);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["script_over_cpp"] = median(overCpp);
  state.counters["script_over_reading"] = median(overReading);
  state.counters["json_over_readable"] = median(jsonOverReadable);
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
