// The scope that pairs a function's ENTER and EXIT lines, written through a real log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plugin/log.h"

namespace {

class LogScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmark-scope-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/Log.txt";
    m_pl = new PluginLogger(path_);
  }
  void TearDown() override {
    delete m_pl;
    m_pl = nullptr;
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The lines after the banner, each without its time stamp.
  std::string Lines() const {
    std::ifstream in(path_);
    std::string line, text;
    std::getline(in, line);  // SESSION STARTED
    while (std::getline(in, line)) text += line.substr(17) + "\n";
    return text;
  }

  std::string dir_, path_;
};

void Leaves(bool early, const char* name) {
  qlog::Scope scope(name);
  if (early) return;
  qlog::Line("work");
}

TEST_F(LogScopeTest, EveryReturnPathWritesTheExitLineAtTheEntersDepth) {
  qlog::Scope outer("Outer");
  Leaves(true, "Early");
  Leaves(false, "Late");
  outer.ExitNow();
  outer.ExitNow();  // once only
  EXPECT_EQ(Lines(),
            "\tFUNCTION ENTER: Outer\n"
            "\t\tFUNCTION ENTER: Early\n"
            "\t\tFUNCTION EXIT: Early\n"
            "\t\tFUNCTION ENTER: Late\n"
            "\t\t\twork\n"
            "\t\tFUNCTION EXIT: Late\n"
            "\tFUNCTION EXIT: Outer\n");
}

TEST_F(LogScopeTest, RenamedExitNoExitAndUnwinding) {
  {
    qlog::Scope scope("executeRequest");
    scope.RenameExit("ExecuteRequest");
  }
  {
    qlog::Scope scope("Quiet");
    scope.NoExit();
  }
  try {
    qlog::Scope scope("Throws");
    throw std::runtime_error("boom");
  } catch (const std::exception&) {
    qlog::Line("caught");
  }
  EXPECT_EQ(Lines(),
            "\tFUNCTION ENTER: executeRequest\n"
            "\tFUNCTION EXIT: ExecuteRequest\n"
            "\tFUNCTION ENTER: Quiet\n"
            "\t\tFUNCTION ENTER: Throws\n"
            "\t\t\tcaught\n");
}

TEST_F(LogScopeTest, NothingIsWrittenWhileLoggingIsOff) {
  PluginLogger* kept = m_pl;
  m_pl = nullptr;
  { qlog::Scope scope("Off"); }
  m_pl = kept;
  EXPECT_EQ(Lines(), "");
}

}  // namespace
