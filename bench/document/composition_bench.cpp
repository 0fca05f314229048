// The cost of adding a related record at a given nesting depth: the same at every depth.
#include <benchmark/benchmark.h>

#include "document/zeva_json.h"

namespace {

void BM_AddRelatedRecordAtDepth(benchmark::State& state) {
  const int64_t depth = state.range(0);
  ZEVAJson request("Invoice");
  for (int64_t level = 0; level < depth; ++level) request.AddRelatedRecord("Ref");
  for (auto _ : state) {
    request.AddRelatedRecord("Line");
    request.RqCloseRelatedRecord();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddRelatedRecordAtDepth)->Arg(1)->Arg(900);

}  // namespace
