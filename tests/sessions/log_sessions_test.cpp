// The log under many sessions: one writer for the plug-in, each line whole, the calling session's short id
// on every line written while calls of several sessions overlap.
#include <regex.h>

#include <set>

#include "tests/sessions/sessions_fixture.h"

namespace {

class LogSessionsTest : public SessionsTest {
 protected:
  // Every line: the stamp, an optional " [sN]", one or more tabs, then text. Answers the ids seen.
  std::set<std::string> CheckLines(const std::string& log, size_t* enters) {
    // POSIX's matcher: <regex> does not build warning-free under the sanitizers.
    regex_t shape;
    EXPECT_EQ(
        regcomp(&shape, "^[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}( \\[s[0-9]+\\])?\t+[^\t].*$",
                REG_EXTENDED | REG_NOSUB),
        0);
    std::set<std::string> ids;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_EQ(regexec(&shape, line.c_str(), 0, nullptr, 0), 0) << line;
      if (line.size() > 19 && line[17] == ' ') ids.insert(line.substr(19, line.find(']') - 19));
      if (line.find("\tFUNCTION ENTER: KVTL_RqNew") != std::string::npos) ++*enters;
    }
    regfree(&shape);
    return ids;
  }
};

TEST_F(LogSessionsTest, SessionsAtOnceWriteWholeLinesWithTheirIds) {
  StartPlugin();
  constexpr int kSessions = 8, kCalls = 300;
  AtOnce(kSessions, [&](int k) {
    for (int i = 0; i < kCalls; ++i) {
      CallAs(static_cast<uint64_t>(k), "KVTL_RqNew", {"Query", "Customer"});
      CallAs(static_cast<uint64_t>(k), "KVTL_RqSetFieldValue",
             {"DisplayName", std::string(200, static_cast<char>('a' + k))});
    }
  });
  size_t enters = 0;
  const std::set<std::string> ids = CheckLines(ReadLog(), &enters);
  EXPECT_EQ(enters, static_cast<size_t>(kSessions * kCalls));
  EXPECT_GE(ids.size(), 2u);  // the sessions overlapped, and said who wrote
  for (const std::string& id : ids) EXPECT_EQ(id.rfind('s', 0), 0u) << id;
}

// Two processes sharing one log file: every line reaches it whole.
TEST_F(LogSessionsTest, TwoProcessesSharingTheLogWriteWholeLines) {
  StartPlugin();
  std::string script = "KVTL_LogSet ( 1 )\n";
  for (int i = 0; i < 500; ++i) script += "KVTL_RqNew ( \"Query\" ; \"Customer\" )\n";
  ProgramRun runs[2];
  AtOnce(2, [&](int k) { runs[k - 1] = RunFmhost({"--parallel", "2"}, script); });
  for (const ProgramRun& run : runs) EXPECT_EQ(run.status, 0) << run.err.substr(0, 1000);
  size_t enters = 0;
  CheckLines(ReadLog(), &enters);
  EXPECT_EQ(enters, 2u * 2u * 500u);
}

}  // namespace
