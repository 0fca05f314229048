// 100,000 passes of a loop that calls KVTL_Version and steps to the next record until "END": once as a
// script through the host's runner (results written as lines, readable or JSON), once as a C++ loop making
// the same calls through the host library. The difference is what the host adds per call.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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

void BM_CppLoopThroughHostLibrary(benchmark::State& state) {
  fmhost::PluginHost& host = Host();
  for (auto _ : state) {
    state.PauseTiming();
    LoadRecords(host);
    state.ResumeTiming();
    int passes = 0;
    for (;;) {
      ++passes;
      fmhost::CallResult version = host.Call("KVTL_Version", {});
      benchmark::DoNotOptimize(version);
      if (host.Call("KVTL_RsOpenNextRecord", {}).Text() == "END") break;
    }
    if (passes != kPasses) state.SkipWithError("the walk did not take every record");
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_CppLoopThroughHostLibrary)->Unit(benchmark::kMillisecond);

// The same calls, each result read as text, as any caller that uses the results (the host among them) must.
void BM_CppLoopReadingResults(benchmark::State& state) {
  fmhost::PluginHost& host = Host();
  for (auto _ : state) {
    state.PauseTiming();
    LoadRecords(host);
    state.ResumeTiming();
    for (;;) {
      benchmark::DoNotOptimize(host.Call("KVTL_Version", {}).Text());
      if (host.Call("KVTL_RsOpenNextRecord", {}).Text() == "END") break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_CppLoopReadingResults)->Unit(benchmark::kMillisecond);

void BM_ScriptLoop(benchmark::State& state) {
  fmhost::PluginHost& host = Host();
  fmhost::ScriptOptions options;
  options.json = state.range(0) != 0;
  std::ofstream sink("/dev/null");
  for (auto _ : state) {
    state.PauseTiming();
    LoadRecords(host);
    std::istringstream script(kScript);
    std::ostringstream err;
    state.ResumeTiming();
    fmhost::ScriptRunner runner(host, options);
    if (runner.Run(script, sink, err) != 0) state.SkipWithError(err.str().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  state.SetLabel(options.json ? "--json" : "readable");
}
BENCHMARK(BM_ScriptLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
