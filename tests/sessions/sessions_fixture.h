// The plug-in loaded in this process against the emulator, called by several FileMaker sessions at once
// (each on a thread of its own), and fmhost run as a program for scripts of parallel sessions.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/qbo/client_fixture.h"
#include "tests/tools/run_program.h"

class SessionsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Hundreds of requests a test: the service's per-minute limits would throttle them.
    ASSERT_EQ(
        Emulator().Post("/_emulator/limits", R"({"requestsPerMinute":0,"batchRequestsPerMinute":0})").status,
        200);
  }

  // A call of the FileMaker session `session`.
  std::string CallAs(uint64_t session, const std::string& name, const std::vector<std::string>& args = {}) {
    fmhost::CallOptions options;
    options.sessionId = session;
    return Call(name, args, options);
  }

  // Runs `body(k)` for k = 1 .. n, each on a thread of its own, all at once; returns when all are done.
  static void AtOnce(int n, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int k = 1; k <= n; ++k) threads.emplace_back(body, k);
    for (std::thread& thread : threads) thread.join();
  }

  // fmhost with `args` and the script text, pointed at the emulator by the settings StartPlugin set.
  ProgramRun RunFmhost(const std::vector<std::string>& args, const std::string& script) {
    const std::string path = tempDir_ + "/script.fmscript";
    std::ofstream(path) << script;
    std::vector<std::string> all = args;
    all.push_back(path);
    return RunProgram(FMHOST_BINARY, all);
  }

  // The item `key` of a session info string.
  static std::string Item(const std::string& sessionInfo, const std::string& key) {
    for (const auto& [name, value] : SessionItems(sessionInfo))
      if (name == key) return value;
    return "";
  }

  // How many token requests (refreshes) the emulator has recorded since the test began.
  size_t TokenRequests() {
    size_t count = 0;
    for (const RecordedRequest& r : Requests(5000))
      if (r.path == "/oauth2/v1/tokens/bearer") ++count;
    return count;
  }
};
