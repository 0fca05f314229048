// The recorded 1,000-customer page executed and walked (ten fields a record) as a FileMaker script through
// the host's script runner, its result lines written to /dev/null as fmhost writes them, beside the same
// calls made from C++ through the host library (the loopback benchmark's walk). Two forms of the script:
// every call a line of its own, and the record's steps inside Loop / Exit Loop If / End Loop. The page comes
// from a loopback server inside the benchmark that answers from memory. The fmhost program itself runs the
// same scripts, beside a script that only loads the session (what starting the program costs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/client/fmhost_program.h"
#include "bench/client/loopback_page.h"
#include "bench/client/page_walk.h"
#include "tools/fmhost/script_runner.h"

namespace {

constexpr int kRecords = 1000;

LoopbackPage* g_page = nullptr;

enum Form { kLines = 0, kLoop = 1, kSessionOnly = 2 };

std::string Quote(const std::string& text) {
  return "\"" + text + "\"";
}

// The script of `form`; `loadSession` starts it by loading $session (for a run of the program).
std::string Script(Form form, bool loadSession) {
  std::string script = loadSession ? "KVTL_SLoadSessionInfo ( $session )\n" : "";
  if (form == kSessionOnly) return script;
  script += "KVTL_RqNew ( \"Query\" ; \"Customer\" )\n";
  script += "KVTL_RqSetFieldValue ( \"QueryString\" ; " + Quote(kPageQuery) + " )\n";
  script += "KVTL_RqExecute\n";
  if (form == kLines) {
    for (int record = 0; record < kRecords; ++record) {
      for (const char* field : kFields) script += "KVTL_RsGetFirstFieldValue ( " + Quote(field) + " )\n";
      script += "KVTL_RsOpenNextRecord\n";
    }
    return script;
  }
  script += "Loop\n";
  for (const char* field : kFields) script += "  KVTL_RsGetFirstFieldValue ( " + Quote(field) + " )\n";
  script += "  $next = KVTL_RsOpenNextRecord\n";
  script += "  Exit Loop If [ $next = \"END\" ]\n";
  script += "  Exit Loop If [ $next = \"!!ERROR!!\" ]\n";
  script += "End Loop\n";
  return script;
}

const std::string& ScriptText(Form form) {
  static const std::string lines = Script(kLines, false), loop = Script(kLoop, false);
  return form == kLines ? lines : loop;
}

// Runs the script through the host's runner, its lines written to `out`. False with the reason.
bool RunScript(Form form, std::ostream& out, std::string* error) {
  fmhost::ScriptRunner runner(g_page->host(), fmhost::ScriptOptions{});
  std::istringstream script(ScriptText(form));
  std::ostringstream err;
  if (runner.Run(script, out, err) == 0) return true;
  *error = err.str();
  return false;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Whether the lines of a run show the page executed and every record walked.
bool WalkedEveryRecord(const std::string& lines, std::string* error) {
  const size_t fields = sizeof kFields / sizeof kFields[0];
  if (Count(lines, "KVTL_RqExecute = \"0\"") == 1 &&
      Count(lines, "KVTL_RsGetFirstFieldValue = ") == fields * kRecords &&
      Count(lines, "KVTL_RsOpenNextRecord = \"0\"") == kRecords - 1 &&
      Count(lines, "KVTL_RsOpenNextRecord = \"END\"") == 1 && Count(lines, "!!ERROR!!") == 0)
    return true;
  *error = "the script did not execute the page and walk every record";
  return false;
}

// Both forms once, their lines looked at, before anything is timed.
bool CheckScripts(std::string* error) {
  for (Form form : {kLines, kLoop}) {
    std::ostringstream lines;
    if (!RunScript(form, lines, error) || !WalkedEveryRecord(lines.str(), error)) return false;
  }
  return true;
}

void BM_HostLibraryPageWalk(benchmark::State& state) {
  std::string error;
  for (auto _ : state) {
    if (ExecuteAndWalkPage(*g_page, &error) != kRecords) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_HostLibraryPageWalk)->Unit(benchmark::kMillisecond);

// range(0): kLines or kLoop.
void BM_ScriptPageWalk(benchmark::State& state) {
  const Form form = static_cast<Form>(state.range(0));
  std::ofstream sink("/dev/null");
  std::string error;
  for (auto _ : state) {
    if (!RunScript(form, sink, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetLabel(form == kLines ? "line form" : "Loop form");
}
BENCHMARK(BM_ScriptPageWalk)->Arg(kLines)->Arg(kLoop)->Unit(benchmark::kMillisecond);

// The fmhost program on the script of `form`, loading the session first; its lines go to `output`. False
// with the reason when it did not run to its end.
bool RunProgram(Form form, const std::string& output, std::string* error) {
  const std::string script = g_page->dir() + "/walk" + std::to_string(form) + ".fmscript";
  const std::string session = g_page->dir() + "/session.txt";
  {
    std::ofstream(script, std::ios::binary | std::ios::trunc) << Script(form, true);
    std::ofstream(session, std::ios::binary | std::ios::trunc) << g_page->sessionInfo();
  }
  // The plug-in's settings pointing at the loopback server are in this process's environment.
  if (!RunFmhostProgram(FMHOST_BINARY, QUILLMARK_BUNDLE_DIR, session, script, output)) {
    *error = "fmhost did not run to its end";
    return false;
  }
  return true;
}

// range(0): kLines, kLoop or kSessionOnly. The first run's lines are looked at.
void BM_FmhostProgram(benchmark::State& state) {
  const Form form = static_cast<Form>(state.range(0));
  const std::string checked = g_page->dir() + "/program.out";
  std::string error;
  if (!RunProgram(form, checked, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::ifstream in(checked);
  std::ostringstream lines;
  lines << in.rdbuf();
  if (form != kSessionOnly && !WalkedEveryRecord(lines.str(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!RunProgram(form, "/dev/null", &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetLabel(form == kLines ? "line form" : form == kLoop ? "Loop form" : "session load only");
}
BENCHMARK(BM_FmhostProgram)
    ->Arg(kLines)
    ->Arg(kLoop)
    ->Arg(kSessionOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The ratios themselves, from runs taken in turn within each iteration so that both sides of a ratio meet the
// same load on the machine: each script form over the host library's walk. Each counter is the median of its
// iterations' ratios; the time shown is of all three runs.
void BM_Ratios(benchmark::State& state) {
  std::ofstream sink("/dev/null");
  std::string error;
  std::vector<double> linesOverLibrary, loopOverLibrary;
  auto seconds = [&](auto&& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    bool ran = true;
    const double library = seconds([&] { ran = ExecuteAndWalkPage(*g_page, &error) == kRecords; });
    const double lines = seconds([&] { ran = RunScript(kLines, sink, &error) && ran; });
    const double loop = seconds([&] { ran = RunScript(kLoop, sink, &error) && ran; });
    if (!ran) {
      state.SkipWithError(error.c_str());
      return;
    }
    linesOverLibrary.push_back(lines / library);
    loopOverLibrary.push_back(loop / library);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["lines_over_library"] = median(linesOverLibrary);
  state.counters["loop_over_library"] = median(loopOverLibrary);
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  g_page = new LoopbackPage();
  if (!g_page->Start(&error) || !CheckScripts(&error)) {
    std::fprintf(stderr, "bench_fmhost_page: %s\n", error.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  delete g_page;
  benchmark::Shutdown();
  return 0;
}
