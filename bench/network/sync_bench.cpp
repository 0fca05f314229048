// A sync of 10 pages of 1,000 customers run by fmhost (a script: load the session, then for each page query,
// execute and read ten fields of every record), through the shaped link with compressed answers on and off,
// and straight to the emulator. A shaped run reports its time beside the floor of the bytes and round trips
// the proxy counted (round trips x RTT + bytes both ways / bandwidth); the straight run shows what the host,
// the plug-in and the emulator take besides the link.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/client/fmhost_program.h"
#include "bench/client/page_walk.h"
#include "bench/network/network_fixture.h"

namespace {

constexpr int kPages = 10;
constexpr int kPageSize = 1000;
static_assert(kPages * kPageSize <= kSeededCustomers, "every page is full");

std::string SyncScript() {
  std::string script = "KVTL_SLoadSessionInfo ( $session )\n";
  for (int page = 0; page < kPages; ++page) {
    script += "KVTL_RqNew ( \"Query\" ; \"Customer\" )\n";
    script += "KVTL_RqSetFieldValue ( \"QueryString\" ; \"SELECT * FROM Customer STARTPOSITION " +
              std::to_string(page * kPageSize + 1) + " MAXRESULTS " + std::to_string(kPageSize) + "\" )\n";
    script += "KVTL_RqExecute\nLoop\n";
    for (const char* field : kFields)
      script += "  $v = KVTL_RsGetFirstFieldValue ( \"" + std::string(field) + "\" )\n";
    script += "  $next = KVTL_RsOpenNextRecord\n  Exit Loop If [ $next = \"END\" ]\n";
    script += "  Exit Loop If [ $next = \"!!ERROR!!\" ]\nEnd Loop\n";
  }
  return script;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Runs fmhost on the sync script with `settings` (and no other QUILLMARK_ variable) in its environment; false
// with the reason when it did not execute every page and walk every record.
bool RunSync(const std::map<std::string, std::string>& settings, std::string* error) {
  const NetworkFixture& f = Network();
  const std::string script = f.dir + "/sync.fmscript";
  const std::string session = f.dir + "/session.txt";
  const std::string output = f.dir + "/sync.out";
  WriteText(script, SyncScript());
  WriteText(session, f.sessionInfo);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "QUILLMARK_", 10) != 0) environment.emplace_back(*variable);
  }
  for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  if (!RunFmhostProgram(FMHOST_BINARY, QUILLMARK_BUNDLE_DIR, session, script, output, envp.data())) {
    *error = "fmhost did not run to its end";
    return false;
  }
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  if (Count(lines, "KVTL_SLoadSessionInfo = \"0\"") != 1 ||
      Count(lines, "KVTL_RqExecute = \"0\"") != kPages ||
      Count(lines, "KVTL_RsOpenNextRecord = \"0\"") != static_cast<size_t>(kPages * (kPageSize - 1)) ||
      Count(lines, "\"!!ERROR!!\"") != 0) {
    *error = "the sync did not execute every page and walk every record";
    return false;
  }
  return true;
}

// range(0): answers compressed (1) or not (0); range(1): through the shaped link (1) or straight (0).
void BM_Sync(benchmark::State& state) {
  NetworkFixture& f = Network();
  const bool compressed = state.range(0) != 0;
  const bool shaped = state.range(1) != 0;
  std::map<std::string, std::string> settings = shaped ? ThroughProxy(f.settings) : f.settings;
  settings["QUILLMARK_compressAnswers"] = compressed ? "1" : "0";
  const std::string label =
      std::string(compressed ? "compressed" : "plain") + (shaped ? ", shaped" : ", straight");
  LinkCounts counts;
  double seconds = 0;
  std::string error;
  for (auto _ : state) {
    f.proxy->ResetCounts();
    const auto start = std::chrono::steady_clock::now();
    if (!RunSync(settings, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const double run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(run);
    seconds += run;
    counts = f.proxy->counts();
  }
  const double mean = seconds / static_cast<double>(state.iterations());
  state.SetLabel(label);
  char line[200];
  if (!shaped) {
    std::snprintf(line, sizeof line, "sync %s: %.3f s", label.c_str(), mean);
    f.summary.push_back(line);
    return;
  }
  const double floor = counts.FloorSeconds(f.shape);
  state.counters["MB_down"] = static_cast<double>(counts.bytesDown) / 1e6;
  state.counters["kB_up"] = static_cast<double>(counts.bytesUp) / 1e3;
  state.counters["round_trips"] = static_cast<double>(counts.requests + counts.connections);
  state.counters["floor_s"] = floor;
  state.counters["over_floor"] = floor > 0 ? mean / floor : 0;
  std::snprintf(line, sizeof line, "sync %s: %.3f s, %.2f MB down, floor %.3f s (%.2fx the floor)",
                label.c_str(), mean, static_cast<double>(counts.bytesDown) / 1e6, floor, mean / floor);
  f.summary.push_back(line);
}
BENCHMARK(BM_Sync)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->ArgNames({"compress", "shaped"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
