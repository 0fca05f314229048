// Every fmhost script of docs/guide.md, run through fmhost against the emulator with a session made by the
// session tool, as the guide tells a developer to do offline.
#include <gtest/gtest.h>
#include <jansson.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/ascii.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_emulator.h"
#include "tests/tools/run_program.h"

namespace {

struct Script {
  int line = 0;  // of its opening fence in the guide
  bool expectError = false;
  std::string text;
  std::set<int> callLines;  // the script's lines that call a function (numbered from 1), loop steps aside
};

// FileMaker's loop steps, which call nothing themselves: "Loop", "End Loop", "Exit Loop If [ … ]".
bool IsLoopStep(std::string line) {
  line.erase(0, line.find_first_not_of(" \t"));
  line = ToLowerAscii(line);
  line.erase(line.find_last_not_of(" \t") + 1);
  return line == "loop" || line == "end loop" || line.rfind("exit loop if", 0) == 0;
}

// The blocks fenced "```fmhost" (succeeds) and "```fmhost expect-error" (fails on purpose).
std::vector<Script> GuideScripts(const std::string& path) {
  std::ifstream in(path);
  std::vector<Script> scripts;
  std::string line;
  Script* open = nullptr;
  for (int number = 1; std::getline(in, line); ++number) {
    if (open == nullptr) {
      if (line.rfind("```fmhost", 0) == 0) {
        scripts.push_back(Script{number, line.find("expect-error") != std::string::npos, "", {}});
        open = &scripts.back();
      }
    } else if (line.rfind("```", 0) == 0) {
      open = nullptr;
    } else {
      open->text += line + "\n";
      int inScript = static_cast<int>(std::count(open->text.begin(), open->text.end(), '\n'));
      size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] != '#' && !IsLoopStep(line))
        open->callLines.insert(inScript);
    }
  }
  EXPECT_EQ(open, nullptr) << "a fenced script is not closed";
  return scripts;
}

TEST(GuideScriptsTest, EveryScriptRunsAsTheGuideSays) {
  EmulatorProcess& emulator = Emulator();
  ASSERT_EQ(emulator.Post("/_emulator/reset", "{}").status, 200);
  ScratchDir folder("quillmark-guide");
  const std::string dir = folder.path();
  std::map<std::string, std::string> env = emulator.settings();
  env["QUILLMARK_logPath"] = dir + "/Logs/LogFile.txt";
  // A download into a container leaves its copy in the temporary folder: the test's own.
  mkdir((dir + "/tmp").c_str(), 0700);
  env["TMPDIR"] = dir + "/tmp";
  // The file the attachment scripts upload, and where they save it again.
  const std::string deliveryNote = "Delivered and signed, Bay 4.\r\n\xff\xfe end\n";
  std::ofstream(dir + "/delivery-note.txt", std::ios::binary) << deliveryNote;
  const std::string downloadPath = dir + "/downloads/delivery-note.txt";
  mkdir((dir + "/downloads").c_str(), 0700);

  // The guide's offline steps: a sandbox token set from the emulator, a session from the session tool (with
  // the client credentials from the lookup page, as on a server without its own).
  HttpAnswer issued = emulator.Post("/_emulator/tokens", "{\"environment\":\"sandbox\"}");
  json_t* root = json_loads(issued.body.c_str(), 0, nullptr);
  ASSERT_TRUE(json_is_string(json_object_get(root, "refresh_token"))) << issued.body;
  std::ofstream(dir + "/refresh_token.txt")
      << json_string_value(json_object_get(root, "refresh_token")) << "\n";
  json_decref(root);
  ProgramRun made = RunProgram(
      QUILLMARK_SESSION_BINARY,
      {"make", "--realm", "123146096291789", "--sandbox", "--refresh-token-file", dir + "/refresh_token.txt"},
      "", env);
  ASSERT_EQ(made.status, 0) << made.err;
  std::ofstream(dir + "/session.txt") << made.out;

  std::vector<Script> scripts = GuideScripts(GUIDE_PATH);
  ASSERT_FALSE(scripts.empty());
  for (const Script& script : scripts) {
    SCOPED_TRACE("docs/guide.md, the script at line " + std::to_string(script.line));
    std::ofstream(dir + "/script.txt") << script.text;
    ProgramRun run = RunProgram(FMHOST_BINARY,
                                {"--var-file", "session=" + dir + "/session.txt", "--var",
                                 "deliveryNote=" + dir + "/delivery-note.txt", "--var",
                                 "downloadPath=" + downloadPath, dir + "/script.txt"},
                                "", env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // One result line for every call: nothing was skipped or refused by the host.
    // Every call made at least once and no other line reported (an Exit Loop If that cannot be evaluated
    // reports its own line): nothing was skipped or refused by the host.
    std::set<int> reported;
    std::istringstream lines(run.out);
    for (std::string l; std::getline(lines, l);)
      if (l.rfind("line ", 0) == 0) reported.insert(std::atoi(l.c_str() + 5));
    EXPECT_EQ(reported, script.callLines) << run.out;
    if (script.expectError)
      EXPECT_NE(run.out.find("!!ERROR!!"), std::string::npos) << run.out;
    else
      EXPECT_EQ(run.out.find("!!ERROR!!"), std::string::npos) << run.out;
  }
  // The attachment saved again is the file uploaded, byte for byte.
  std::ifstream saved(downloadPath, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()),
            deliveryNote);
}

}  // namespace
