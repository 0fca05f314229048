// The scope that pairs a function's ENTER and EXIT lines, written through a real log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/log/log.h"
#include "tests/support/scratch_dir.h"

namespace {

class LogScopeTest : public ::testing::Test {
 protected:
  void SetUp() override { log_.Set(std::make_unique<PluginLogger>(path_)); }
  void TearDown() override { log_.Set(nullptr); }

  // The lines after the banner, each without its time stamp.
  std::string Lines() const {
    std::ifstream in(path_);
    std::string line, text;
    std::getline(in, line);  // SESSION STARTED
    while (std::getline(in, line)) text += line.substr(17) + "\n";
    return text;
  }

  ScratchDir dir_{"quillmark-scope"};
  const std::string path_ = dir_.File("Log.txt");
  qlog::Log log_;
};

void Leaves(qlog::Log& log, bool early, const char* name) {
  qlog::Scope scope(log, name);
  if (early) return;
  log.Line("work");
}

TEST_F(LogScopeTest, EveryReturnPathWritesTheExitLineAtTheEntersDepth) {
  qlog::Scope outer(log_, "Outer");
  Leaves(log_, true, "Early");
  Leaves(log_, false, "Late");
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

// A scope left without its exit line (NoExit, or an exception unwinding through it) gives its depth back:
// the lines after it stand where they would have without it, not a level deeper for the rest of the log.
TEST_F(LogScopeTest, RenamedExitNoExitAndUnwinding) {
  {
    qlog::Scope scope(log_, "executeRequest");
    scope.RenameExit("ExecuteRequest");
  }
  {
    qlog::Scope scope(log_, "Quiet");
    scope.NoExit();
  }
  try {
    qlog::Scope scope(log_, "Throws");
    throw std::runtime_error("boom");
  } catch (const std::exception&) {
    log_.Line("caught");
  }
  EXPECT_EQ(Lines(),
            "\tFUNCTION ENTER: executeRequest\n"
            "\tFUNCTION EXIT: ExecuteRequest\n"
            "\tFUNCTION ENTER: Quiet\n"
            "\tFUNCTION ENTER: Throws\n"
            "\tcaught\n");
}

// A log without a writer writes nothing, and the scopes and lines of one log never reach another's writer.
TEST_F(LogScopeTest, NothingIsWrittenWhileLoggingIsOff) {
  qlog::Log off;
  EXPECT_FALSE(off.On());
  EXPECT_TRUE(log_.On());
  {
    qlog::Scope scope(off, "Off");
    off.Line("line");
    off.Param("name", "value");
    off.Returning("0");
  }
  EXPECT_EQ(Lines(), "");
}

}  // namespace
