/*
 * Checks the shell quoting from a table and the launch by starting real programs. A started
 * program runs on its own, so each launch test lets it leave a file in the test's private runtime
 * folder and polls for that file, up to 400 times with 5 ms between tries, about two seconds in
 * all. What the file holds, a process id or a list of descriptors, is then compared with what the
 * launch promised.
 */
#include "platform/events/shell_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/events/runtime_dir.h"

namespace events {
namespace {

// A single quote cannot stand inside a single-quoted shell word, so each one closes the word, adds
// an escaped quote and opens the word again. Empty text must still give a pair of quotes, or the
// shell would see no word at all.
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
    // The block closes the script before the launch, because Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream out(program);
    // The script writes its own process id, which must equal the pid in the launch result.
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
  // Had a shell expanded the folder's name, touch would have left this file in its working
  // directory.
  EXPECT_NE(stat((dir.path() + "/pwned").c_str(), &st), 0);
  EXPECT_NE(stat("pwned", &st), 0);
}

// The host's open files and sockets (a log file open for writing, descriptors without close-on-exec, one
// far above the rest) stay behind: the program starts with standard input, output and error only.
TEST(ShellLaunch, TheProgramGetsNoDescriptorOfTheCallersButTheStandardThree) {
  ScopedRuntimeDir dir;
  std::string report = dir.path() + "/descriptors";
  int log = open((dir.path() + "/LogFile.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int sockets[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int high = dup2(log, 200);
  ASSERT_GE(log, 3);
  ASSERT_EQ(high, 200);
  setenv("QUILLMARK_FD_REPORT", report.c_str(), 1);
  LaunchResult launched = LaunchThroughShell(FD_REPORT_BINARY);
  unsetenv("QUILLMARK_FD_REPORT");
  for (int fd : {log, high, sockets[0], sockets[1]}) close(fd);
  ASSERT_TRUE(launched.started);

  std::string seen;
  for (int i = 0; i < 400 && seen.empty(); ++i) {
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    seen = text.str();
    if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(seen.empty()) << "the program did not report";
  std::istringstream lines(seen);
  std::string number, target, descriptors;
  while (lines >> number >> target) {
    descriptors += number + " ";
    if (number == "0" || number == "1") {
      EXPECT_EQ(target, "/dev/null") << number;
    }
  }
  EXPECT_EQ(descriptors, "0 1 2 ") << seen;
}

}  // namespace
}  // namespace events
