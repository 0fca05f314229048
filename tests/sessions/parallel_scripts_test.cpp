// Scripts run by fmhost as FileMaker sessions at once, each its own thread in one process with one loaded
// plug-in, as FileMaker Server runs them.
#include <jansson.h>

#include <map>
#include <set>

#include "tests/sessions/sessions_fixture.h"

namespace {

std::string TextMember(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text != nullptr ? text : "";
}

struct ResultLine {
  int session = 0;
  int line = 0;
  std::string function, type, result;
};

// The lines of `fmhost --json` output.
std::vector<ResultLine> ResultLines(const std::string& out) {
  std::vector<ResultLine> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    json_t* root = json_loads(text.c_str(), 0, nullptr);
    EXPECT_TRUE(json_is_object(root)) << text;
    if (root == nullptr) continue;
    ResultLine line;
    line.session = static_cast<int>(json_integer_value(json_object_get(root, "session")));
    line.line = static_cast<int>(json_integer_value(json_object_get(root, "line")));
    line.function = TextMember(root, "function");
    line.type = TextMember(root, "type");
    line.result = TextMember(root, "result");
    json_decref(root);
    lines.push_back(line);
  }
  return lines;
}

// A script that creates `rounds` invoices carrying its session's number (in the note, the line's text and
// its amount), reads each back from the answer and from a query by its Id, and ends with a failure whose
// record names the session. `reads` receives the lines that read the note; `status` the last line.
std::string CreateAndQueryScript(int rounds, std::set<int>* reads, int* status) {
  std::vector<std::string> lines = {"KVTL_LogSet ( 1 )", "KVTL_SLoadSessionInfo ( $session )"};
  for (int i = 0; i < rounds; ++i) {
    for (const char* step : {
             "KVTL_RqNew ( \"Create\" ; \"Invoice\" )",
             "KVTL_RqAddRelatedRecord ( \"CustomerRef\" )",
             "KVTL_RqSetFieldValue ( \"value\" ; \"58\" )",
             "KVTL_RqCloseRelatedRecord",
             "KVTL_RqSetFieldValue ( \"PrivateNote\" ; $sessionNumber )",
             "KVTL_RqAddRelatedRecord ( \"Line\" )",
             "KVTL_RqSetFieldValue ( \"DetailType\" ; \"SalesItemLineDetail\" )",
             "KVTL_RqSetFieldValue ( \"Amount\" ; $sessionNumber )",
             "KVTL_RqSetFieldValue ( \"Description\" ; $sessionNumber )",
             "KVTL_RqCloseRelatedRecord",
             "KVTL_RqExecute",
             "$id = KVTL_RsGetFirstFieldValue ( \"Id\" )",
             "KVTL_RsGetFirstFieldValue ( \"PrivateNote\" )",
             "KVTL_RqNew ( \"Query\" ; \"Invoice\" )",
             "KVTL_RqSetFieldValue ( \"Id\" ; $id )",
             "KVTL_RqExecute",
             "KVTL_RsGetFirstFieldValue ( \"PrivateNote\" )",
         }) {
      lines.push_back(step);
      if (lines.back().rfind("KVTL_RsGetFirstFieldValue ( \"PrivateNote\" )", 0) == 0) {
        reads->insert(static_cast<int>(lines.size()));
      }
    }
  }
  for (const char* step :
       {"KVTL_RqNew ( \"Create\" ; \"Invoice\" )", "KVTL_RqSetFieldValue ( $sessionNumber ; \"x\" )",
        "KVTL_RqExecute", "KVTL_SGetStatus"}) {
    lines.push_back(step);
  }
  *status = static_cast<int>(lines.size());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class ParallelScriptsTest : public SessionsTest {};

TEST_F(ParallelScriptsTest, EightScriptsKeepTheirOwnRequestsResponsesAndRecords) {
  constexpr int kSessions = 8, kRounds = 50;
  StartPlugin();
  const std::string session = SessionInfo(IssueTokens("sandbox"));
  std::set<int> reads;
  int statusLine = 0;
  const std::string script = CreateAndQueryScript(kRounds, &reads, &statusLine);

  ProgramRun run =
      RunFmhost({"--json", "--parallel", std::to_string(kSessions), "--var", "session=" + session}, script);
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  std::map<int, int> readsBySession;
  for (const ResultLine& line : ResultLines(run.out)) {
    ASSERT_GE(line.session, 1);
    ASSERT_LE(line.session, kSessions);
    const std::string own = std::to_string(line.session);
    if (reads.count(line.line) != 0) {
      EXPECT_EQ(line.result, own) << "session " << own << ", line " << line.line;
      ++readsBySession[line.session];
    } else if (line.line == statusLine) {
      // Each session's record is its own failure, naming its own field.
      EXPECT_NE(line.result.find("Unrecognized field \"" + own + "\""), std::string::npos) << line.result;
    } else if (line.line < statusLine - 3) {
      EXPECT_NE(line.result, "!!ERROR!!")
          << "session " << own << ", line " << line.line << " " << line.function;
    }
  }
  for (int k = 1; k <= kSessions; ++k) EXPECT_EQ(readsBySession[k], 2 * kRounds) << "session " << k;

  // Every invoice made holds its own session's values only: note, line text and amount agree.
  ASSERT_EQ(LoadSession(session), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Invoice"}), "0");
  ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"MAXRESULTS", "1000"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  std::map<std::string, int> made;
  for (std::string next = "0"; next == "0"; next = Call("KVTL_RsOpenNextRecord")) {
    const std::string note = Call("KVTL_RsGetFirstFieldValue", {"PrivateNote"});
    if (note.empty() || note.size() > 1) continue;  // the bundled invoices
    ++made[note];
    EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"TotalAmt"}), note);
    ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Line"}), "0");
    EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"Description"}), note);
    EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"Amount"}), note);
    ASSERT_EQ(Call("KVTL_RsCloseRelatedRecord"), "0");
  }
  for (int k = 1; k <= kSessions; ++k) EXPECT_EQ(made[std::to_string(k)], kRounds) << "session " << k;
}

// Scripts that start together often each load the same stored string. With its access token expired, one
// of them renews it while the others wait and then take the renewed tokens: one refresh, not one success
// and seven refusals of the refresh token the first one spent.
TEST_F(ParallelScriptsTest, EightSessionsLoadingOneExpiredStringRefreshOnce) {
  StartPlugin();
  const TokenSet expired = IssueTokens("production", -60);
  const std::string session = SessionInfo(expired);
  const std::string script =
      "KVTL_SLoadSessionInfo ( $session )\n"
      "KVTL_RqNew ( \"Query\" ; \"Customer\" )\n"
      "KVTL_RqExecute\n"
      "KVTL_RsGetFirstFieldValue ( \"DisplayName\" )\n"
      "KVTL_SSaveSessionInfo\n";
  ProgramRun run = RunFmhost({"--json", "--parallel", "8", "--var", "session=" + session}, script);
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  std::set<std::string> saved;
  int loads = 0, queries = 0;
  for (const ResultLine& line : ResultLines(run.out)) {
    if (line.line == 1) loads += line.result == "0" ? 1 : 0;
    if (line.line == 3) queries += line.result == "0" ? 1 : 0;
    if (line.line == 4) {
      EXPECT_FALSE(line.result.empty() || line.result == "!!ERROR!!");
    }
    if (line.line == 5) {
      AddSecret(line.result);
      saved.insert(Item(line.result, "refresh_token"));
    }
  }
  EXPECT_EQ(loads, 8);
  EXPECT_EQ(queries, 8);
  EXPECT_EQ(TokenRequests(), 1u);
  // Every session saves the one renewed token set.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(*saved.begin(), expired.refreshToken);
  for (const std::string& token : saved) AddSecret(token);
}

}  // namespace
