// A random walk over every external function, as a careless or hostile script would make it: a fixed seed,
// a few thousand calls in any order with odd arguments (empty, huge, invalid UTF-8, values of the wrong type,
// counts outside the registered bounds), sessions against the emulator while it delays, drops and garbles
// answers. No call may crash the host or let an exception out, and the log must stay well formed: every
// ENTER line closed by its EXIT line, at the indentation of its depth. The same walk also runs from four
// FileMaker sessions at once, as FileMaker Server calls a plug-in.
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/ascii.h"
#include "tests/qbo/client_fixture.h"
#include "tools/fmhost/values.h"

namespace {

constexpr unsigned kSeed = 20261221;
constexpr int kCalls = 3000;

const char* const kFunctions[] = {
    "KVTL_Version",
    "KVTL_SGetStatus",
    "KVTL_BeginSession",
    "KVTL_Authorize",
    "KVTL_EndSession",
    "KVTL_RqNew",
    "KVTL_RqSetFieldValue",
    "KVTL_RqAddRelatedRecord",
    "KVTL_RqCloseRelatedRecord",
    "KVTL_RqExecute",
    "KVTL_RsOpenFirstRecord",
    "KVTL_RsOpenNextRecord",
    "KVTL_RsGetFirstFieldValue",
    "KVTL_RsOpenFirstRelatedRecord",
    "KVTL_RsOpenNextRelatedRecord",
    "KVTL_RsCloseRelatedRecord",
    "KVTL_SCountEntities",
    "KVTL_SGetXML",
    "KVTL_SSaveSessionInfo",
    "KVTL_SLoadSessionInfo",
    "KVTL_RsUseJSON",
    "KVTL_RsUseXML",
    "KVTL_RqUseJSON",
    "KVTL_RqUseXML",
    "KVTL_SGetJSON",
    "KVTL_RefreshSession",
    "KVTL_LogSet",
    "KVTL_LogClear",
    "KVTL_SSetMinorVersion",
    "KVTL_SGetMinorVersion",
    "KVTL_RqAddRequestToBatch",
    "KVTL_RsOpenFirstBatchRecord",
    "KVTL_RsOpenNextBatchRecord",
    "KVTL_SClearBatchQueues",
    "KVTL_SUploadAttachment",
    "KVTL_SDownloadAttachment",
    "KVTL_SSendInvoice",
};

// Texts a script might pass anywhere: words the functions know, in the wrong places too, and texts no
// function expects.
std::vector<std::string> OddTexts() {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "{\"a\":[";
  std::string wide = "{\"QueryResponse\":{\"Customer\":[";
  for (int i = 0; i < 2000; ++i) wide += std::string(i ? "," : "") + "{\"Id\":\"" + std::to_string(i) + "\"}";
  wide += "]}}";
  return {
      "",
      " ",
      "0",
      "1",
      "-1",
      "true",
      "No",
      "99999999999",
      "1e308",
      "-0.5",
      "END",
      "!!ERROR!!",
      "Short",
      "Query",
      "Create",
      "Update",
      "Delete",
      "Void",
      "Send",
      "Report",
      "CDC",
      "Customer",
      "Invoice",
      "Item",
      "Line",
      "BatchItemRequest",
      "Attachable",
      "DisplayName",
      "Line::Amount",
      "MetaData::LastUpdatedTime",
      "::",
      "a::b::c",
      "StartPosition",
      "MaxResults",
      "QUERYSTRING",
      "Id",
      "1",
      "65",
      "Customer|*|Invoice",
      "{}",
      "[]",
      "{\"a\":",
      "\"text\"",
      "{\"a\":\"\\u0000\"}",
      "{\"Customer\":{\"Id\":\"1\",\"DisplayName\":\"x\",\"Line\":[{\"Amount\":1}]}}",
      "{\"QueryResponse\":{\"Invoice\":[{\"Id\":\"1\",\"Line\":[{},{}]}],\"totalCount\":99999999999}}",
      wide,
      deep,
      "<a><b>1</b></a>",
      "<a>",
      "<?xml version=\"1.0\"?><IntuitResponse><Customer><Id>1</Id></Customer></IntuitResponse>",
      "\xFF\xFE",
      "caf\xC3",
      "\xED\xA0\x80 surrogate",
      "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80",
      "line\nbreak\rreturn",
      "' OR 1=1 --",
      "%00%zz",
      "x.pdf",
      "missing/folder/x.pdf",
      std::string(200000, 'x'),
      std::string(70000, '\xC3') + "end",
  };
}

// Arguments a working script would pass, by function and position; the walk mixes them with odd ones so
// that requests are composed, executed and read often enough to reach the network and the documents.
std::vector<std::vector<std::string>> Plausible(const std::string& name, const std::string& session) {
  const std::vector<std::string> entities = {"Customer", "Invoice", "Item", "Attachable"};
  const std::vector<std::string> fields = {"DisplayName",    "Id",         "Line::Amount",
                                           "BillAddr::City", "Active",     "StartPosition",
                                           "MaxResults",     "QUERYSTRING"};
  if (name == "KVTL_RqNew")
    return {{"Query", "Query", "Create", "Update", "Delete", "Void", "Send"}, entities};
  if (name == "KVTL_RqSetFieldValue") return {fields, {"true", "1", "Amy's", "5", "2024-01-01"}};
  if (name == "KVTL_RqAddRelatedRecord" || name == "KVTL_RsOpenFirstRelatedRecord") return {{"Line"}};
  if (name == "KVTL_RsGetFirstFieldValue") return {fields};
  if (name == "KVTL_SCountEntities") return {entities};
  if (name == "KVTL_SLoadSessionInfo") return {{session}};
  if (name == "KVTL_SGetJSON" || name == "KVTL_SGetXML") return {{"rq", "rs"}};
  if (name == "KVTL_SUploadAttachment") return {{"Invoice"}, {"1", "130"}, {"x.pdf"}, {"0"}, {"x.pdf"}};
  if (name == "KVTL_SDownloadAttachment") return {{"1", "5000000000"}, {"dl.pdf", "sub/dl.pdf"}, {"0", "1"}};
  if (name == "KVTL_SSendInvoice") return {{"1", "130"}, {"someone@example.com", ""}};
  if (name == "KVTL_SClearBatchQueues") return {{"0", "1", "2"}};
  if (name == "KVTL_SSetMinorVersion") return {{"65", "4"}};
  return {};
}

class RandomCallsTest : public ClientTest {
 protected:
  struct Walked {
    int undelivered = 0;  // script steps the function has not, with the step's own bounds
    int executed = 0;     // requests the service took and answered: the walk reaches the documents too
  };
  void Walk(unsigned seed, uint64_t sessionId, int calls, const std::vector<std::string>& sessions,
            bool checkLog, Walked* walked);
  std::string CallAs(uint64_t sessionId, const std::string& name, const std::vector<std::string>& args) {
    fmhost::CallOptions options;
    options.sessionId = sessionId;
    return Call(name, args, options);
  }
  std::vector<std::string> Prepare();

  std::mutex secretsMutex_;  // the walks of several sessions add the secrets they see
  // Files are read and written relative to the test's own folder while the test runs.
  struct WorkingDirectory {
    char saved[4096];
    bool entered = false;
    bool Enter(const std::string& dir) {
      entered = getcwd(saved, sizeof saved) && ::chdir(dir.c_str()) == 0;
      return entered;
    }
    ~WorkingDirectory() {
      if (entered) (void)::chdir(saved);
    }
  } workingDirectory_;
};

// Checks the log line by line; answers the first fault found, or "".
std::string LogFault(const std::string& log) {
  std::istringstream in(log);
  std::string line;
  std::vector<std::string> open;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string where = "log line " + std::to_string(number) + ": ";
    if (line.size() < 19 || line[17] != '\t') return where + "no time stamp and tab: " + line.substr(0, 80);
    size_t tabs = line.find_first_not_of('\t', 17) - 17;
    std::string text = line.substr(17 + tabs);
    size_t expected = open.size() + 1;
    if (text.rfind("*************", 0) == 0) {
      // Banners: logging turned on or off, or the file emptied, always between two calls.
      if (!open.empty()) return where + "banner inside " + open.back();
      continue;
    }
    if (text.rfind("FUNCTION ENTER: ", 0) == 0) {
      if (tabs != expected) return where + "ENTER at the wrong depth";
      open.push_back(text.substr(16));
    } else if (text.rfind("FUNCTION EXIT: ", 0) == 0) {
      // Some exit lines spell their function's name with another first letter (as the log always has).
      if (open.empty() || ToUpperAscii(open.back()) != ToUpperAscii(text.substr(15)))
        return where + text + " closes " + (open.empty() ? "nothing" : open.back());
      open.pop_back();
      if (tabs != open.size() + 1) return where + "EXIT at the wrong depth";
    } else if (open.empty()) {
      return where + "a line outside any function: " + text.substr(0, 80);
    }
  }
  return open.empty() ? "" : "the log ends inside " + open.back();
}

// `calls` random calls of the FileMaker session `sessionId`, drawn from `seed`, over `sessions` (the
// first one good). With `checkLog` the log is checked whole before each call that ends or empties it, which
// only holds while no other session writes to it.
void RandomCallsTest::Walk(unsigned seed, uint64_t sessionId, int calls,
                           const std::vector<std::string>& sessions, bool checkLog, Walked* walked) {
  const std::vector<std::string> texts = OddTexts();
  const std::vector<std::string> faults = {
      "{\"count\":1,\"delaySeconds\":1.5}",
      "{\"count\":2,\"delaySeconds\":0.1}",
      "{\"count\":1,\"drop\":true}",
      "{\"count\":2,\"status\":500,\"body\":\"<html>oops\",\"contentType\":\"text/html\"}",
      "{\"count\":1,\"status\":200,\"body\":\"{\\\"QueryResponse\\\":\",\"contentType\":\"application/"
      "json\"}",
      "{\"count\":1,\"status\":401,\"body\":\"\",\"contentType\":\"application/json\"}",
      "{\"count\":1,\"throttle\":true}",
  };

  std::mt19937 random(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<std::string> results;  // earlier results, passed back in odd places
  auto oddValue = [&]() -> fmx::Data {
    switch (pick(12)) {
      case 0:
        return fmhost::NumberValue(pick(2) ? -1e300 : static_cast<double>(pick(100000)));
      case 1:
        return fmhost::DateValue(2, 30, 2024);
      case 2:
        return fmhost::TimeValue(25, 61, 61);
      case 3:
        return fmhost::TimeStampValue(1, 1, 1, 0, 0, 0);
      case 4: {
        fmx::Data container;
        std::string error;
        fmhost::FileContainer(tempDir_ + "/x.pdf", &container, &error);
        return container;
      }
      case 5: {
        size_t which = pick(64);  // drawn whatever the pool holds: the draws never depend on answers
        return fmhost::TextValue(results.empty() ? "" : results[which % results.size()]);
      }
      default:
        return fmhost::TextValue(texts[pick(texts.size())]);
    }
  };

  {
    const std::string loaded = CallAs(sessionId, "KVTL_SLoadSessionInfo", {sessions[0]});
    ASSERT_EQ(loaded, "0") << Status();
  }
  int& undelivered = walked->undelivered;
  std::string next;
  int& executed = walked->executed;
  for (int call = 0; call < calls; ++call) {
    if (call % 100 == 50) AddFault(faults[pick(faults.size())]);
    // As each run of a server script begins: a good session is loaded (which may fail while answers do).
    if (call % 30 == 0) CallAs(sessionId, "KVTL_SLoadSessionInfo", {sessions[0]});
    std::string name = kFunctions[pick(std::size(kFunctions))];
    // The log functions end or empty the log: rarer, and the log is checked before each.
    // So is loading a session, whose failure ends the one loaded.
    bool rare = name == "KVTL_LogClear" || name == "KVTL_LogSet" || name == "KVTL_SLoadSessionInfo";
    if (rare && pick(4) != 0) name = "KVTL_RqExecute";
    // Now and then the call a script would make next: execute what was composed, read what came back.
    if (!next.empty() && pick(2) == 0) name = next;
    if (checkLog && (name == "KVTL_LogClear" || name == "KVTL_LogSet")) {
      ASSERT_EQ(LogFault(ReadLog()), "") << "call " << call;
    }
    const fmhost::Registration* registration = host().Find(name);
    fmhost::CallOptions options;
    options.sessionId = sessionId;
    options.scriptStep = pick(6) == 0;
    options.enforceBounds = pick(8) != 0;
    long low = registration->minArgs, high = registration->maxArgs;
    size_t count =
        options.enforceBounds
            ? static_cast<size_t>(low + static_cast<long>(pick(static_cast<size_t>(high - low + 1))))
            : pick(6);
    // Mostly a session that loads (also after a refresh), sometimes one that does not.
    const std::string& session = sessions[pick(3) != 0 ? pick(2) : pick(sessions.size())];
    std::vector<std::vector<std::string>> plausible = Plausible(name, session);
    std::vector<fmx::Data> args;
    for (size_t i = 0; i < count; ++i) {
      bool usual = i < plausible.size() && pick(3) != 0;
      args.push_back(usual ? fmhost::TextValue(plausible[i][pick(plausible[i].size())]) : oddValue());
    }
    fmhost::CallResult result = host().Call(name, args, options);
    next.clear();
    if (!result.delivered) {
      ++undelivered;  // a script step the function has not, with the step's own bounds
      continue;
    }
    ASSERT_TRUE(result.error.empty()) << "call " << call << ": " << result.error;
    ASSERT_EQ(result.code, 0) << "call " << call << ": " << name;
    std::string text = result.Text();
    if (name == "KVTL_RqExecute" && text == "0") ++executed;
    // A saved session is a secret: it is never passed back into a call that logs its arguments.
    if (name == "KVTL_SSaveSessionInfo") {
      if (text != "!!ERROR!!") {
        std::lock_guard<std::mutex> hold(secretsMutex_);
        AddSecret(text);
        AddSecret(DecodeBase64(text));
      }
    } else if (text.size() < 5000) {
      results.push_back(text);
      if (results.size() > 50) results.erase(results.begin());
    }
    // The next call is chosen from the names alone, never from the answers, so that the seed fixes the
    // sequence of calls however the emulator's faults fall.
    if (name == "KVTL_RqNew" || name == "KVTL_RqSetFieldValue" || name == "KVTL_RqUseJSON") {
      next = "KVTL_RqExecute";
    } else if (name == "KVTL_RqExecute" || name == "KVTL_RsOpenNextRecord" || name == "KVTL_RsUseJSON") {
      const char* const reads[] = {"KVTL_RsGetFirstFieldValue", "KVTL_RsOpenNextRecord",
                                   "KVTL_RsOpenFirstRelatedRecord", "KVTL_SGetJSON"};
      next = reads[pick(std::size(reads))];
    }
    // Logging stays on, whatever KVTL_LogSet was given.
    if (name == "KVTL_LogSet") {
      ASSERT_EQ(CallAs(sessionId, "KVTL_LogSet", {"1"}), "0");
    }
  }
}

// The plug-in with short limits against the emulator with its request limits lifted, calls working in the
// test's folder beside a small file to upload; answers the session strings the walks load (the first good,
// one expired, the rest broken in different ways).
std::vector<std::string> RandomCallsTest::Prepare() {
  // Short limits: a delayed answer is given up after a second.
  StartPlugin({{"exchangeTimeoutSeconds", "1"},
               {"uploadTimeoutSeconds", "1"},
               {"downloadTimeoutSeconds", "1"},
               {"lookupFirstByteSeconds", "1"},
               {"lookupInactivitySeconds", "1"}});
  for (const char* name : kFunctions) EXPECT_NE(host().Find(name), nullptr) << name;
  // Thousands of calls in seconds are far past the service's request limits; throttling is one of the
  // faults injected below, not the emulator's steady answer.
  EXPECT_EQ(
      Emulator().Post("/_emulator/limits", R"({"requestsPerMinute":0,"batchRequestsPerMinute":0})").status,
      200);
  EXPECT_EQ(host().functions().size(), std::size(kFunctions));

  EXPECT_TRUE(workingDirectory_.Enter(tempDir_));
  std::ofstream(tempDir_ + "/x.pdf") << "%PDF-1.4 not really";

  TokenSet good = IssueTokens("production");
  TokenSet stale = IssueTokens("sandbox", -60);  // expired: loading it refreshes
  return {
      SessionInfo(good),
      SessionInfo(stale),
      SessionInfo(good, {{"companyId", "1"}}),
      SessionInfo(good, {{"oauth_type", "1"}}),
      EncodeBase64("token_type=bearer|*|garbage"),
      "bm90IGEgc2Vzc2lvbg==",
  };
}

TEST_F(RandomCallsTest, ThousandsOfOddCallsNeitherCrashNorBreakTheLog) {
  const std::vector<std::string> sessions = Prepare();
  if (HasFailure()) return;
  Walked walked;
  Walk(kSeed, 1, kCalls, sessions, true, &walked);
  if (HasFatalFailure()) return;
  const int undelivered = walked.undelivered, executed = walked.executed;
  EXPECT_LT(undelivered, kCalls / 4);
  EXPECT_GE(executed, 5);

  // The plug-in still works: a fresh session runs a query and reads a record.
  ASSERT_EQ(HttpCall("DELETE", Emulator().baseURL() + "/_emulator/faults").status, 200);
  EXPECT_EQ(LoadSession(SessionInfo(IssueTokens("production"))), "0") << Status();
  ASSERT_EQ(Call("KVTL_SClearBatchQueues", {"both"}), "0");  // else the execution sends what is queued
  EXPECT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0") << Status();
  EXPECT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_NE(Call("KVTL_RsGetFirstFieldValue", {"DisplayName"}), "!!ERROR!!") << Status();

  ASSERT_EQ(Call("KVTL_LogSet", {"0"}), "0");
  EXPECT_EQ(LogFault(ReadLog()), "");
  ASSERT_EQ(Call("KVTL_LogSet", {"1"}), "0");  // for the secret check after the test
}

// The walk from four FileMaker sessions at once, each from a seed of its own, any of them switching the log:
// no call crashes or lets an exception out (the sanitizer builds look for races and misuse of memory), and
// afterwards each session still runs a query of its own and reads its own record.
TEST_F(RandomCallsTest, OddCallsFromSessionsAtOnceNeitherCrashNorStopTheirWork) {
  const std::vector<std::string> sessions = Prepare();
  if (HasFailure()) return;
  constexpr int kSessions = 4;
  std::vector<Walked> walked(kSessions);
  std::vector<std::thread> threads;
  for (int k = 0; k < kSessions; ++k)
    threads.emplace_back([&, k] {
      Walk(kSeed + 1 + static_cast<unsigned>(k), 21 + static_cast<uint64_t>(k), kCalls / 4, sessions, false,
           &walked[static_cast<size_t>(k)]);
    });
  for (std::thread& thread : threads) thread.join();
  if (HasFatalFailure()) return;

  ASSERT_EQ(HttpCall("DELETE", Emulator().baseURL() + "/_emulator/faults").status, 200);
  const std::string fresh = SessionInfo(IssueTokens("production"));
  AddSecret(fresh);
  // Entities the walks never write, one a session.
  const char* const entities[kSessions] = {"Term", "Account", "Vendor", "Estimate"};
  for (int k = 0; k < kSessions; ++k) {
    const uint64_t session = 21 + static_cast<uint64_t>(k);
    EXPECT_EQ(CallAs(session, "KVTL_SLoadSessionInfo", {fresh}), "0") << "session " << session;
    ASSERT_EQ(CallAs(session, "KVTL_SClearBatchQueues", {"both"}), "0");
    EXPECT_EQ(CallAs(session, "KVTL_RqNew", {"Query", entities[k]}), "0");
  }
  for (int k = 0; k < kSessions; ++k) {
    const uint64_t session = 21 + static_cast<uint64_t>(k);
    EXPECT_EQ(CallAs(session, "KVTL_RqExecute", {}), "0") << CallAs(session, "KVTL_SGetStatus", {});
    EXPECT_NE(CallAs(session, "KVTL_RsGetFirstFieldValue", {"Id"}), "!!ERROR!!") << "session " << session;
    EXPECT_NE(CallAs(session, "KVTL_SGetJSON", {"rq"}).find("FROM " + ToUpperAscii(entities[k]) + " "),
              std::string::npos)
        << "session " << session << " reads its own query";
  }
  ASSERT_EQ(CallAs(21, "KVTL_LogSet", {"1"}), "0");  // for the secret check after the test
}

}  // namespace
