// The cost of adding a related record at a given nesting depth: the same at every depth.
#include <benchmark/benchmark.h>

#include "document/zeva_json.h"

namespace {

void BM_AddRelatedRecordAtDepth(benchmark::State& state) {
  const int64_t depth = state.range(0);
  ZEVAJson request("Invoice");
  for (int64_t level = 0; level < depth; ++level) request.AddRelatedRecord("Ref");
  for (auto _ : state) {
    request.AddRelatedRecord("CustomerRef");  // replaces the one added before: the tree stays the same size
    request.RqCloseRelatedRecord();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddRelatedRecordAtDepth)->Arg(1)->Arg(900);

// Nesting one line item inside the last, down to the bound: the cost per add stays flat as the depth grows.
void BM_NestLineItems(benchmark::State& state) {
  const int64_t levels = state.range(0);
  for (auto _ : state) {
    ZEVAJson request("Invoice");
    for (int64_t level = 0; level < levels; ++level) request.AddRelatedRecord("Line");
    benchmark::DoNotOptimize(request);
  }
  state.SetItemsProcessed(state.iterations() * levels);
}
BENCHMARK(BM_NestLineItems)->Arg(10)->Arg(499);

}  // namespace
