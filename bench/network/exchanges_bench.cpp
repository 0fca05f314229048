// 80 small exchanges (a company-information read) on one transport session through the shaped link: made by
// one caller after another, and by 8 callers at once, 10 each. The ratio is what callers that run at the
// same time gain from not waiting for one another; the connections show that each caller keeps its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/network/network_fixture.h"
#include "platform/http/session.h"

namespace {

constexpr int kExchanges = 80;

void BM_ExchangesAtOnce(benchmark::State& state) {
  NetworkFixture& f = Network();
  const int callers = static_cast<int>(state.range(0));
  http::Request request;
  request.url = ThroughProxy(f.settings["QUILLMARK_productionBaseURL"]) + "/v3/company/" + f.realmId +
                "/companyinfo/" + f.realmId + "?minorversion=55";
  request.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + f.accessToken}};
  size_t connections = 0;
  int failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    http::Session session;  // new connections each iteration, as a freshly loaded plug-in has
    failed = 0;
    std::vector<int> failures(static_cast<size_t>(callers), 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
      threads.emplace_back([&, c] {
        for (int i = 0; i < kExchanges / callers; ++i) {
          const http::Outcome outcome = session.Exchange(request, http::SessionOptions{});
          if (!outcome.response || outcome.response->status != 200) ++failures[static_cast<size_t>(c)];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(run);
    seconds += run;
    for (int count : failures) failed += count;
    connections = session.connectionsOpened();
  }
  if (failed > 0) state.SkipWithError("an exchange failed");
  state.counters["connections"] = static_cast<double>(connections);
  const double mean = seconds / static_cast<double>(state.iterations());
  char line[160];
  std::snprintf(line, sizeof line, "%d exchanges by %d caller%s: %.3f s, %zu connections", kExchanges,
                callers, callers == 1 ? "" : "s at once", mean, connections);
  f.summary.push_back(line);
}
BENCHMARK(BM_ExchangesAtOnce)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("callers")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
