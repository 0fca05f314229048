// Loading the recorded 1,000-customer query page as a response document, beside simdjson's DOM parse of the
// same bytes with a fresh parser each time, as every loaded document owns its parser.
#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <fstream>
#include <sstream>
#include <string>

#include "document/zeva_json.h"

namespace {

const std::string& CustomerPage() {
  static const std::string text = [] {
    std::ifstream in(QUILLMARK_BENCH_DATA_DIR "/customer_page_1000.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }();
  return text;
}

void BM_LoadJSONResponseIntoDoc(benchmark::State& state) {
  const std::string& text = CustomerPage();
  for (auto _ : state) {
    ZEVAJson doc;
    std::string type = "Customer";
    if (!doc.LoadJSONResponseIntoDoc(text, type)) state.SkipWithError("the page did not load");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadJSONResponseIntoDoc)->Unit(benchmark::kMillisecond);

void BM_SimdjsonDomParseOnly(benchmark::State& state) {
  const std::string& text = CustomerPage();
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("the page did not parse");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SimdjsonDomParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
