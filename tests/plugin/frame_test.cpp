// The frame of the external functions: result conventions, argument counts and the error record.
#include <set>

#include "tests/plugin/plugin_fixture.h"

namespace {

const char kDefaultRecord[] = "CODE: 0\nSEVERITY: Informational\nMESSAGE: Success\nSOURCE: ";
const char kClearedRecord[] = "CODE: 0\nSEVERITY: General\nMESSAGE: Success\nSOURCE: ";
const char kCountRecord[] =
    "CODE: -3\nSEVERITY: ERROR\nMESSAGE: Invalid number of parameters\nSOURCE: Validation";

TEST_F(PluginTest, StatusRightAfterLoadIsTheDefaultRecord) {
  LoadPlugin();
  EXPECT_EQ(Status(), kDefaultRecord);
}

TEST_F(PluginTest, VersionTexts) {
  LoadPlugin();
  struct Row {
    std::vector<std::string> args;
    const char* expected;
  };
  const Row rows[] = {
      {{"Short"}, "3.0.1.3"},
      {{"s"}, "3.0.1.3"},
      {{"Long"}, "Quillmark Server 3.0.1.3"},
      {{""}, "Quillmark Server 3.0.1.3"},
      {{"x"}, "Quillmark Server 3.0.1.3"},
      {{}, "Quillmark Server 3.0.1.3"},
      {{"Please Select"}, "Quillmark Server 3.0.1.3"},
  };
  for (const Row& row : rows) EXPECT_EQ(Call("KVTL_Version", row.args), row.expected);
}

TEST_F(PluginTest, SessionFunctionsBeforeAnySessionIsLoaded) {
  LoadPlugin();
  EXPECT_EQ(Call("KVTL_BeginSession", {"true"}), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Cannot begin session. Please load session information using "
      "KVTL_SLoadSessionInfo instead.\nSOURCE: KVTL_BeginSession");
  EXPECT_EQ(Call("KVTL_Authorize", {"anything"}), "!!ERROR!!");
  EXPECT_EQ(Call("KVTL_RefreshSession"), "!!ERROR!!");
  EXPECT_EQ(Status(), "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Session not started.\nSOURCE: refreshSession");
  EXPECT_EQ(Call("KVTL_EndSession"), "0");
  EXPECT_EQ(Status(), kClearedRecord);
  EXPECT_EQ(Call("KVTL_SSaveSessionInfo"), "!!ERROR!!");
}

TEST_F(PluginTest, MinorVersionRoundTripsAnyText) {
  LoadPlugin();
  EXPECT_EQ(Call("KVTL_SGetMinorVersion"), "55");
  for (const char* v : {"65", "", "not a number"}) {
    EXPECT_EQ(Call("KVTL_SSetMinorVersion", {v}), "0");
    EXPECT_EQ(Call("KVTL_SGetMinorVersion"), v);
  }
}

// Argument counts outside a function's own bounds reach the function only when the host does not enforce the
// registered bounds; each then fails with the count record and logs nothing.
TEST_F(PluginTest, OwnBoundsRefuseWrongCounts) {
  LoadPlugin();
  fmhost::CallOptions noBounds;
  noBounds.enforceBounds = false;
  struct Row {
    const char* function;
    size_t count;
  };
  const Row rows[] = {{"KVTL_RqNew", 3},
                      {"KVTL_RqNew", 1},
                      {"KVTL_EndSession", 1},
                      {"KVTL_BeginSession", 2},
                      {"KVTL_SSetMinorVersion", 0},
                      {"KVTL_SUploadAttachment", 6},
                      {"KVTL_SDownloadAttachment", 1},
                      {"KVTL_LogSet", 0},
                      {"KVTL_LogSet", 3}};
  Call("KVTL_LogSet", {"1"});
  for (const Row& row : rows) {
    std::vector<std::string> args(row.count, "x");
    std::string logBefore = ReadLog();
    EXPECT_EQ(Call(row.function, args, noBounds), "!!ERROR!!") << row.function << " " << row.count;
    EXPECT_EQ(ReadLog(), logBefore) << row.function;
    EXPECT_EQ(Status(), kCountRecord) << row.function;
  }
}

TEST_F(PluginTest, HostDoesNotDeliverCallsOutsideTheRegisteredBounds) {
  LoadPlugin();
  fmhost::CallResult r = host().Call("KVTL_RqNew", {fmhost::TextValue("Query")});
  EXPECT_FALSE(r.delivered);
  // LogSet is registered for 0 to 1 arguments but needs exactly one.
  EXPECT_EQ(Call("KVTL_LogSet"), "!!ERROR!!");
  EXPECT_EQ(Status(), kCountRecord);
}

TEST_F(PluginTest, SomeFramesClearTheRecordAndOthersKeepIt) {
  LoadPlugin();
  Call("KVTL_RefreshSession");                                  // fails
  EXPECT_EQ(Call("KVTL_Version"), "Quillmark Server 3.0.1.3");  // unframed: record untouched
  EXPECT_NE(Status(), kClearedRecord);
  EXPECT_EQ(Call("KVTL_Authorize", {"x"}), "!!ERROR!!");  // fails without touching the record
  EXPECT_EQ(Status(), "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Session not started.\nSOURCE: refreshSession");
  EXPECT_EQ(Call("KVTL_SGetMinorVersion"), "55");  // the record cleared first
  EXPECT_EQ(Status(), kClearedRecord);
}

TEST_F(PluginTest, LogClearWithoutLoggerFails) {
  LoadPlugin();
  EXPECT_EQ(Call("KVTL_LogClear"), "!!ERROR!!");
  EXPECT_EQ(Status(), "CODE: -200\nSEVERITY: ERROR\nMESSAGE: Logger is not active\nSOURCE: LogClear");
}

// Without a session or a request, batch and attachment functions fail honestly, never with a success they
// did not earn; clearing empty queues is no failure.
TEST_F(PluginTest, BatchAndAttachmentFunctionsFailHonestly) {
  LoadPlugin();
  EXPECT_EQ(Call("KVTL_RqAddRequestToBatch"), "!!ERROR!!");
  EXPECT_NE(Status().find("CODE: -"), std::string::npos);
  EXPECT_EQ(Call("KVTL_SClearBatchQueues", {"both"}), "0");
  EXPECT_EQ(Call("KVTL_SUploadAttachment", {"Invoice", "1", "/tmp/x.pdf"}), "!!ERROR!!");
  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"1", "/tmp/x.pdf"}), "!!ERROR!!");
  EXPECT_EQ(Call("KVTL_SSendInvoice", {"1", "a@example.com"}), "!!ERROR!!");
}

}  // namespace

// Every framed function checks a call against the bounds it registered with: one argument past either
// bound is refused with the count record, and nothing is logged. (The version, the status and the two log
// functions check counts of their own, or none.)
TEST_F(PluginTest, FramesCheckTheRegisteredBounds) {
  LoadPlugin();
  Call("KVTL_LogSet", {"1"});
  fmhost::CallOptions noBounds;
  noBounds.enforceBounds = false;
  const std::set<std::string> unframed = {"KVTL_Version", "KVTL_SGetStatus", "KVTL_LogSet", "KVTL_LogClear"};
  size_t checked = 0;
  for (const auto& [id, registration] : host().functions()) {
    if (unframed.count(registration.name) != 0) continue;
    std::vector<size_t> counts;
    if (registration.maxArgs >= 0) counts.push_back(static_cast<size_t>(registration.maxArgs) + 1);
    if (registration.minArgs > 0) counts.push_back(static_cast<size_t>(registration.minArgs) - 1);
    for (size_t count : counts) {
      const std::string logBefore = ReadLog();
      EXPECT_EQ(Call(registration.name, std::vector<std::string>(count, "x"), noBounds), "!!ERROR!!")
          << registration.name << " " << count;
      EXPECT_EQ(ReadLog(), logBefore) << registration.name;
      EXPECT_EQ(Status(), kCountRecord) << registration.name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 30u);
}
