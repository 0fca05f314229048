// The diagnostic log of two fixed runs against the emulator, compared line by line with recorded logs in
// tests/qbo/logs/: the demo script through the host's script runner, and a client run through the paths a
// sync meets (an expired session renewed, queries, faults, a dropped connection, a batch, failures of
// validation). Values that differ from run to run (time stamps, tokens, ports, request ids, dates of the
// company data) are masked first. Set QUILLMARK_RECORD_LOGS=1 to write the recordings anew after a change
// of the log that is meant.
#include <regex.h>
#include <unistd.h>

#include <cctype>

#include <fstream>
#include <sstream>

#include "tests/qbo/client_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tools/fmhost/script_runner.h"

namespace {

// `text` with every match of the extended regular expression `pattern` replaced by `replacement`; with
// `wholeNumber`, only matches without a digit right before or after them.
std::string ReplaceAll(const std::string& text, const char* pattern, const char* replacement,
                       bool wholeNumber = false) {
  regex_t compiled;
  if (regcomp(&compiled, pattern, REG_EXTENDED) != 0) {
    ADD_FAILURE() << "bad pattern " << pattern;
    return text;
  }
  std::string out;
  const char* rest = text.c_str();
  regmatch_t match;
  int flags = 0;
  while (*rest != '\0' && regexec(&compiled, rest, 1, &match, flags) == 0 && match.rm_eo > match.rm_so) {
    const char* start = rest + match.rm_so;
    const char* end = rest + match.rm_eo;
    const bool digitBefore = start > text.c_str() && std::isdigit(static_cast<unsigned char>(start[-1]));
    const bool digitAfter = std::isdigit(static_cast<unsigned char>(*end));
    if (wholeNumber && (digitBefore || digitAfter)) {
      out.append(rest, static_cast<size_t>(match.rm_so) + 1);  // not a number of its own: look further on
      rest = start + 1;
    } else {
      out.append(rest, static_cast<size_t>(match.rm_so));
      out += replacement;
      rest = end;
    }
    flags = REG_NOTBOL;
  }
  out += rest;
  regfree(&compiled);
  return out;
}

// The log with every run-specific value replaced by a placeholder; the time stamp of each line is dropped.
std::string Masked(const std::string& log) {
  static const char* const kMasks[][2] = {
      {"127\\.0\\.0\\.1:[0-9]+", "127.0.0.1:<port>"},
      {"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}", "<uuid>"},
      {"eyJ[A-Za-z0-9._-]+", "<token>"},
      {"AB11[0-9]{6,}[A-Za-z0-9]*", "<token>"},
      {"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?([+-][0-9]{2}:[0-9]{2}|Z)?",
       "<datetime>"},
      {"[0-9]{1,2}/[0-9]{1,2}/[0-9]{2,4},? [0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AP]M)?", "<localdatetime>"},
      {"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}", "<moment>"},
      {"/tmp/quillmark-(plugin|attachment)-[A-Za-z0-9]+", "<tmp>"},
  };
  // The test's folders and the plug-in's lie in the temporary folder, wherever $TMPDIR puts it.
  const std::string temporaryFolders = TemporaryRoot() + "/quillmark-";
  std::istringstream in(log);
  std::string line, text;
  while (std::getline(in, line)) {
    // "yy-mm-dd HH:MM:SS" opens every line.
    const std::string shape = "00-00-00 00:00:00";
    bool stamped = line.size() >= shape.size();
    for (size_t i = 0; stamped && i < shape.size(); ++i)
      stamped =
          shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
    if (stamped) line.erase(0, shape.size());
    for (size_t at = line.find(temporaryFolders); at != std::string::npos;
         at = line.find(temporaryFolders, at + 1))
      line.replace(at, temporaryFolders.size(), "/tmp/quillmark-");
    for (const auto& mask : kMasks) line = ReplaceAll(line, mask[0], mask[1]);
    line = ReplaceAll(line, "1[0-9]{9}(\\.[0-9]+)?", "<epoch>", true);  // seconds since 1970
    text += line + "\n";
  }
  return text;
}

std::string RecordingPath(const std::string& name) {
  return std::string(QUILLMARK_SOURCE_DIR) + "/tests/qbo/logs/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogRecordTest : public ClientTest {
 protected:
  // Turns the fixture's logging off and removes its file, so the log holds only what follows.
  void StartQuiet(const std::map<std::string, std::string>& overrides = {}) {
    StartPlugin(overrides);
    ASSERT_EQ(Call("KVTL_LogSet", {"0"}), "0");
    std::remove(logPath_.c_str());
  }

  // Compares the masked log with the recording `name` (or writes the recording when asked to).
  void ExpectRecorded(const std::string& name) {
    host_->Unload();
    const std::string actual = Masked(ReadLog());
    ASSERT_FALSE(actual.empty());
    const std::string path = RecordingPath(name);
    if (std::getenv("QUILLMARK_RECORD_LOGS") != nullptr) {
      std::ofstream(path) << actual;
      return;
    }
    std::istringstream want(ReadFile(path)), got(actual);
    std::string wantLine, gotLine;
    for (int line = 1;; ++line) {
      const bool moreWanted = static_cast<bool>(std::getline(want, wantLine));
      const bool moreGot = static_cast<bool>(std::getline(got, gotLine));
      if (!moreWanted && !moreGot) break;
      ASSERT_EQ(moreGot ? gotLine : "<end of log>", moreWanted ? wantLine : "<end of log>")
          << name << ", line " << line;
    }
  }
};

TEST_F(LogRecordTest, DemoScriptWritesTheRecordedLog) {
  StartQuiet();
  TokenSet tokens = IssueTokens("sandbox");
  const std::string session =
      SessionInfo(tokens, {{"callbackUrl", Emulator().settings().at("QUILLMARK_redirectPageURL")}});

  fmhost::ScriptRunner runner(host(), fmhost::ScriptOptions{});
  runner.SetVariable("session", fmhost::TextValue(session));
  runner.SetVariable("newCustomer", fmhost::TextValue("Demo Customer 1700000000"));
  runner.SetVariable("deliveryNote",
                     fmhost::TextValue(std::string(QUILLMARK_SOURCE_DIR) + "/tools/demo/delivery-note.txt"));
  std::ifstream script(std::string(QUILLMARK_SOURCE_DIR) + "/tools/demo/session.fmscript");
  std::ostringstream out, err;
  const int status = runner.Run(script, out, err);
  ASSERT_EQ(status, 0) << err.str();

  ExpectRecorded("demo_session.log");
}

TEST_F(LogRecordTest, ClientRunWritesTheRecordedLog) {
  StartQuiet();
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");
  TokenSet tokens = IssueTokens();

  // Validation failures, before any session.
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(LoadSession("not a session"), "!!ERROR!!");
  Status();

  // An expired session: renewed, then proved.
  ASSERT_EQ(LoadSession(SessionInfo(tokens, {{"expires_on", "0.000000"}})), "0") << Status();

  // A query with conditions, a field of the first record, the next record, the end of the walk.
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"Active", "true"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  Call("KVTL_RsGetFirstFieldValue", {"DisplayName"});
  Call("KVTL_RsOpenNextRecord");
  Call("KVTL_RsGetFirstFieldValue", {"NoSuchField"});

  // A fault answer, a dropped connection, an unknown operation.
  AddFault(R"({"status":500,"body":"{\"Fault\":{\"Error\":[{\"Message\":\"down\",\"code\":\"500\"}]}}",)"
           R"("contentType":"application/json"})");
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Invoice"}), "0");
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  Status();
  AddFault(R"({"drop":true,"count":2})");
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  Status();
  EXPECT_EQ(Call("KVTL_RqNew", {"Juggle", "Customer"}), "!!ERROR!!");
  Status();

  // A create, related records, a count, a batch of two, its answers walked.
  ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Invoice"}), "0");
  Call("KVTL_RqAddRelatedRecord", {"Line"});
  Call("KVTL_RqSetFieldValue", {"Amount", "10"});
  Call("KVTL_RqCloseRelatedRecord");
  Call("KVTL_RqExecute");
  Status();
  Call("KVTL_SCountEntities", {"Customer"});
  for (const char* name : {"Log Run One", "Log Run Two"}) {
    ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Customer"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"DisplayName", name}), "0");
    ASSERT_EQ(Call("KVTL_RqAddRequestToBatch"), "0") << Status();
  }
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  Call("KVTL_RsOpenFirstBatchRecord");
  Call("KVTL_RsOpenNextBatchRecord");
  Call("KVTL_RsOpenNextBatchRecord");
  Call("KVTL_SClearBatchQueues", {"both"});

  // A download of an attachable that does not exist, the session saved, refreshed and ended.
  Call("KVTL_SDownloadAttachment", {"999999", ""});
  Status();
  SaveSession();
  Call("KVTL_RefreshSession");
  Call("KVTL_EndSession");
  Call("KVTL_RqNew", {"Query", "Customer"});

  ExpectRecorded("client_run.log");
}

}  // namespace
