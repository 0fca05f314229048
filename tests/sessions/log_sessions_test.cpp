// The log under many sessions: one writer for the plug-in, each line whole, the calling session's short id
// on every line written while calls of several sessions overlap.
#include <cctype>
#include <set>

#include "tests/sessions/sessions_fixture.h"

namespace {

// "yy-mm-dd HH:MM:SS", an optional " [sN]", one or more tabs, then text that does not begin with a tab.
bool HasLineFormat(const std::string& line) {
  const std::string shape = "00-00-00 00:00:00";
  if (line.size() < shape.size() + 2) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  size_t at = shape.size();
  if (line.compare(at, 3, " [s") == 0) {
    at += 3;
    const size_t digits = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) != 0) ++at;
    if (at == digits || at >= line.size() || line[at] != ']') return false;
    ++at;
  }
  const size_t text = line.find_first_not_of('\t', at);
  return text > at && text != std::string::npos;
}

class LogSessionsTest : public SessionsTest {
 protected:
  // Every line: the stamp, an optional " [sN]", one or more tabs, then text. Answers the ids seen.
  std::set<std::string> CheckLines(const std::string& log, size_t* enters) {
    std::set<std::string> ids;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
      EXPECT_TRUE(HasLineFormat(line)) << line;
      if (line.size() > 19 && line[17] == ' ') ids.insert(line.substr(19, line.find(']') - 19));
      if (line.find("\tFUNCTION ENTER: KVTL_RqNew") != std::string::npos) ++*enters;
    }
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
