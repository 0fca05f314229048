#include "platform/events/shell_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/events/runtime_dir.h"

namespace events {
namespace {

TEST(ShellLaunch, QuotingKeepsEveryCharacterLiteral) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"/a/b", "'/a/b'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"$(x) `y` \"z\" ;&|", "'$(x) `y` \"z\" ;&|'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellQuote(c.text), c.quoted) << c.text;
}

// A program whose path holds a single quote, spaces and shell syntax runs as that exact file.
TEST(ShellLaunch, StartsTheProgramAtAnAwkwardPath) {
  ScopedRuntimeDir dir;
  std::string folder = dir.path() + "/it's a $(touch pwned) folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string program = folder + "/run me";
  std::string marker = dir.path() + "/ran";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\necho $$ > '" << marker << "'\n";
  }
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  LaunchResult launched = LaunchThroughShell(program);
  ASSERT_TRUE(launched.started);
  EXPECT_GT(launched.pid, 0);
  std::string ranAs;
  for (int i = 0; i < 400 && ranAs.empty(); ++i) {
    std::ifstream in(marker);
    if (!(in >> ranAs)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ranAs, std::to_string(launched.pid));
  struct stat st {};
  EXPECT_NE(stat((dir.path() + "/pwned").c_str(), &st), 0);
  EXPECT_NE(stat("pwned", &st), 0);
}

}  // namespace
}  // namespace events
