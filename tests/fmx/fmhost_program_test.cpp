// The fmhost program end to end, with the test plug-in's bundle.
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The result of one run; a status of -1 means the program could not be started or did not exit
// normally.
struct Outcome {
  int status;
  std::string out;  // standard output, then standard error
};

// The script travels through a file on standard input, so it needs no shell quoting. The arguments
// go into the command line as they are, so a caller has to quote whatever the shell would
// otherwise split or expand.
Outcome RunFmhost(const std::string& arguments, const std::string& script) {
  ScratchDir dir("fmhost_program");
  // The temporary stream closes at the end of this statement, so the script is complete before the
  // shell opens it.
  std::ofstream(dir.File("script.txt")) << script;
  std::string command =
      std::string("'") + FMHOST_BINARY + "' " + arguments + " < '" + dir.File("script.txt") + "' 2>&1";
  Outcome outcome{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.out.append(buffer, n);
  // Waits for the command to end, which also keeps the scratch folder in place for as long as the
  // program may read it. The value is a wait status and has to be unpacked to get the exit code.
  int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// The quotes protect a path with spaces, and the trailing space lets a test append its options
// directly.
const std::string kBundle = std::string("--bundle '") + TEST_BUNDLE_DIR + "' ";

TEST(FmhostProgramTest, RunsAScriptWithJsonOutput) {
  ScratchDir dir("fmhost_program_vars");
  std::ofstream(dir.File("doc.json")) << "{\"Customer\": {\"DisplayName\": \"Caf\xC3\xA9\"}}\n";

  Outcome o = RunFmhost(kBundle + "--json --var name=Ada --var-file doc=" + dir.File("doc.json") + " -",
                        "# variables from the command line\n"
                        "TP_Describe ( $name ; 2 )\n"
                        "$copy = TP_Echo ( $doc )\n"
                        "step TP_Echo ( \"s\" )\n"
                        "TP_Count\n"
                        "TP_Count ( $copy )\n");
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.out,
            "{\"line\":2,\"function\":\"TP_Describe\",\"type\":\"text\",\"result\":\"text:Ada|number:2\"}\n"
            "{\"line\":3,\"function\":\"TP_Echo\",\"type\":\"text\",\"result\":"
            "\"{\\\"Customer\\\": {\\\"DisplayName\\\": \\\"Caf\xC3\xA9\\\"}}\\n\"}\n"
            "{\"line\":4,\"function\":\"TP_Echo\",\"type\":\"text\",\"result\":\"step:s\"}\n"
            "{\"line\":5,\"function\":\"TP_Count\",\"type\":\"error\",\"error\":"
            "\"TP_Count takes 1 to 2 arguments, not 0: not delivered\"}\n"
            "{\"line\":6,\"function\":\"TP_Count\",\"type\":\"number\",\"result\":\"1\"}\n");
}

TEST(FmhostProgramTest, LoopsThroughTheProgram) {
  const std::string script =
      "Loop\n"
      "  $r = TP_Walk ( \"records\" ; 2 )\n"
      "  Exit Loop If [ $r = \"END\" ]\n"
      "End Loop\n";
  Outcome json = RunFmhost(kBundle + "--json -", script);
  EXPECT_EQ(json.status, 0) << json.out;
  // Each pass reports the same script line again. The closing END appears too, because the call
  // has already run and been reported when the exit condition is tested.
  EXPECT_EQ(json.out,
            "{\"line\":2,\"function\":\"TP_Walk\",\"type\":\"text\",\"result\":\"1\"}\n"
            "{\"line\":2,\"function\":\"TP_Walk\",\"type\":\"text\",\"result\":\"2\"}\n"
            "{\"line\":2,\"function\":\"TP_Walk\",\"type\":\"text\",\"result\":\"END\"}\n");
  // Nothing runs when a line cannot be parsed, however late it comes.
  Outcome refused = RunFmhost(kBundle, "TP_Echo ( 1 )\n" + script + "TP_Echo ( 1 ; \n");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out.find("TP_Echo = 1"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("line 6: "), std::string::npos) << refused.out;
}

TEST(FmhostProgramTest, OptionsAndExitStatus) {
  struct Case {
    std::string arguments, script;
    int status;
    std::string out;  // a part of the output
  };
  // Status 1 stands for a run that cannot be set up, such as an unknown option, a refused
  // interface version or an unreadable variable file. Status 2 stands for a script with a line
  // that cannot be parsed or names an unknown function. With the bounds check off, three arguments
  // reach a function that declares at most two, and the code it returns is added to the output.
  const std::vector<Case> cases = {
      // The plug-in's own copy of the value code sees the locale through the environment.
      {"--locale de_DE", "TP_Locale ( \"5.3.2024\" )\n", 0, "line 1: TP_Locale = \"de_DE|2024-03-05\"\n"},
      {"--locale en_US", "TP_Locale ( \"5.3.2024\" )\n", 0, "line 1: TP_Locale = \"en_US|2024-05-03\"\n"},
      {"--no-bounds --json", "TP_Count ( 1 ; 2 ; 3 )\n", 0,
       "{\"line\":1,\"function\":\"TP_Count\",\"type\":\"number\",\"result\":\"3\",\"code\":7}\n"},
      {"", "TP_Echo ( 1 )\nTP_Nope\nTP_Echo ( 2 )\n", 2, "line 2: unknown function TP_Nope\n"},
      {"", "TP_Echo ( 1 ; \n", 2, "line 1: "},
      {"--version 49", "", 1, "refused interface version 49"},
      {"--version 55 --json --list", "", 0,
       "{\"id\":2,\"name\":\"TP_Echo\",\"prototype\":\"TP_Echo( value )\",\"minArgs\":1,\"maxArgs\":1,"
       "\"flags\":65281}\n"},
      {"--json --list", "", 0,
       "{\"id\":2,\"name\":\"TP_Echo\",\"prototype\":\"TP_Echo( value )\",\"description\":\"Describes "
       "TP_Echo\","
       "\"minArgs\":1,\"maxArgs\":1,\"flags\":65281,\"scriptStep\":\"<pluginstep><parameter "
       "type=\\\"target\\\" "
       "label=\\\"Results\\\"/></pluginstep>\"}\n"
       "{\"id\":3,\"name\":\"TP_Count\""},
      {"--json --list", "", 0,
       "{\"string\":128,\"text\":\"TestPlugin\"}\n{\"string\":129,\"text\":\"0123456789\"}\n"
       "{\"string\":131,\"text\":null}\n"},
      {"--list", "", 0, "string 131: (nothing written)\n"},
      {"--frobnicate", "", 1, "unknown option --frobnicate"},
      {"--var novalue", "", 1, "--var: expected NAME=VALUE"},
      {"--var-file doc=/nonexistent/doc.json", "", 1, "--var-file doc: read /nonexistent/doc.json"},
  };
  for (const Case& c : cases) {
    Outcome o = RunFmhost(kBundle + c.arguments, c.script);
    EXPECT_EQ(o.status, c.status) << c.arguments << "\n" << o.out;
    // Only a part of the output is looked for, so a case need not spell out the rest of a listing.
    EXPECT_NE(o.out.find(c.out), std::string::npos) << c.arguments << "\n" << o.out;
  }
}

TEST(FmhostProgramTest, DefaultBundleSitsBesideTheBinarysFolder) {
  Outcome o = RunFmhost("--list", "");
  // Going up twice drops the program's name and then its folder: for a binary at out/bin/fmhost
  // the bundle is expected in out.
  fs::path expected = fs::path(FMHOST_BINARY).parent_path().parent_path() / "Quillmark.fmplugin";
  // The plug-in may or may not be built in this tree; either way fmhost looks for it there.
  if (o.status != 0) {
    // When the listing fails, the message has to name the path that was tried.
    EXPECT_NE(o.out.find(expected.string()), std::string::npos) << o.out;
  }
}

}  // namespace
