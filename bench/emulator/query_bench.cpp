// The query alone, in-process: run_query over a company of 10,000 generated customers, without HTTP,
// compression or the answer's envelope.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/qbo-emulator/src/customer_generator.h"
#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/query_exec.h"

namespace {

// Runs query texts through run_query against one in-memory company, which is built on first use,
// before any timed loop, and shared by all benchmarks here. RunQuery serves the benchmarks that
// only read; the last one also writes before each query. That write stores the same content under
// the same id and time, so the others see the same data whatever the order of runs.
constexpr long long kCustomers = 10000;

qbo_emulator::Company& Customers() {
  static qbo_emulator::Company* company = [] {
    // Allocated once and never deleted, so the returned reference stays valid until the program
    // ends.
    auto* made = new qbo_emulator::Company("production", "9341452093841029");
    qbo_emulator::Clock clock;
    // Read once, so all the customers are stored with the same time.
    const int64_t now = clock.now_ms();
    for (long long id = 1; id <= kCustomers; ++id)
      made->put("Customer", id, qbo_emulator::generate_customer(id, id, now, clock), now);
    return made;
  }();
  return *company;
}

void RunQuery(benchmark::State& state, const char* text) {
  const qbo_emulator::Company& company = Customers();
  qbo_emulator::Clock clock;
  std::string response;
  qbo_emulator::Fault fault;
  for (auto _ : state) {
    // Emptied for each pass so that the reported size is that of one answer; the string object is
    // reused between passes.
    response.clear();
    if (!qbo_emulator::run_query(company, text, clock.zone(), &response, &fault)) {
      state.SkipWithError(fault.detail.c_str());
      return;
    }
    benchmark::DoNotOptimize(response.data());
  }
  state.counters["bytes"] = static_cast<double>(response.size());
}

void BM_RunQueryPage(benchmark::State& state) {
  RunQuery(state, "SELECT * FROM Customer STARTPOSITION 5001 MAXRESULTS 1000");
}
BENCHMARK(BM_RunQueryPage)->Unit(benchmark::kMillisecond);

void BM_RunQueryOrderedPage(benchmark::State& state) {
  RunQuery(state, "SELECT * FROM Customer ORDERBY DisplayName DESC STARTPOSITION 5001 MAXRESULTS 1000");
}
BENCHMARK(BM_RunQueryOrderedPage)->Unit(benchmark::kMillisecond);

// Every customer is stored with the current time, far later than 2000, so the condition drops none
// and a full page is still returned.
void BM_RunQueryFilteredPage(benchmark::State& state) {
  RunQuery(state,
           "SELECT * FROM Customer WHERE MetaData.LastUpdatedTime >= '2000-01-01T00:00:00Z' ORDERBY "
           "MetaData.LastUpdatedTime STARTPOSITION 5001 MAXRESULTS 1000");
}
BENCHMARK(BM_RunQueryFilteredPage)->Unit(benchmark::kMillisecond);

// Each page after a write to the company (a customer stored again as it was): nothing kept from the
// previous page may be used.
void BM_RunQueryOrderedPageAfterAWrite(benchmark::State& state) {
  qbo_emulator::Company& company = Customers();
  qbo_emulator::Clock clock;
  std::string response;
  qbo_emulator::Fault fault;
  const char* text = "SELECT * FROM Customer ORDERBY DisplayName DESC STARTPOSITION 5001 MAXRESULTS 1000";
  for (auto _ : state) {
    const qbo_emulator::Record* first = company.find("Customer", 1);
    // The record is copied before put replaces it, and its old time is passed along, so the data
    // does not change. `first` is looked up afresh in each pass and not used after the write. Copy
    // and write are timed together with the query, which matters when comparing with
    // BM_RunQueryOrderedPage.
    company.put("Customer", 1, qbo_emulator::deep_copy(first->object.get()), first->updated_ms);
    response.clear();
    if (!qbo_emulator::run_query(company, text, clock.zone(), &response, &fault)) {
      state.SkipWithError(fault.detail.c_str());
      return;
    }
    benchmark::DoNotOptimize(response.data());
  }
  state.counters["bytes"] = static_cast<double>(response.size());
}
BENCHMARK(BM_RunQueryOrderedPageAfterAWrite)->Unit(benchmark::kMillisecond);

}  // namespace
