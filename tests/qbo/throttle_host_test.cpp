// The plug-in as FileMaker loads it, with its settings file's default: a throttled answer is the call's
// error at once, and nothing is sent again; a throttled or failed answer written in
// XML reaches the record with the service's own code and message, on every exchange.
#include <fstream>

#include "tests/qbo/client_fixture.h"

namespace {

TEST_F(SessionTest, AThrottledAnswerFailsAtOnceByDefault) {
  AddFault(R"({"count":1,"throttle":true})");
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0") << Status();
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_NE(Status().find("ThrottleExceeded"), std::string::npos) << Status();
  size_t queries = 0;
  for (const RecordedRequest& r : Requests(10)) queries += r.path.find("/query") != std::string::npos;
  EXPECT_EQ(queries, 1u);
  // The next call is not throttled and goes through.
  EXPECT_EQ(Call("KVTL_RqExecute"), "0") << Status();
}

// Each row: a call whose exchange is answered by the service in XML, throttled (429) or with a system fault
// (500). The record carries the service's code, type, message and detail, as for a JSON fault.
TEST_F(SessionTest, AnXmlFaultReachesTheRecordOnEveryExchange) {
  const std::string note = tempDir_ + "/note.txt";
  std::ofstream(note) << "delivered";
  const std::string systemFault =
      "<IntuitResponse xmlns=\"http://schema.intuit.com/finance/v3\" time=\"2013-11-15T13:16:49.528-08:00\">"
      "<Fault type=\"SystemFault\"><Error code=\"10000\"><Message>An application error has occurred while "
      "processing your request</Message><Detail>System Failure Error: Could not find "
      "resource</Detail></Error>"
      "</Fault></IntuitResponse>";
  struct Fault {
    std::string injected;
    std::string record;  // the record's first three lines
  };
  const Fault faults[] = {
      {R"({"count":1,"throttle":true})",
       "CODE: 3001\nSEVERITY: SERVICE\nMESSAGE: message=ThrottleExceeded; errorCode=003001; "
       "statusCode=429\n\n"
       "The request limit was reached.  Try again later\nSOURCE: "},
      {R"({"count":1,"status":500,"contentType":"application/xml","body":)" + QuotedJson(systemFault) + "}",
       "CODE: 10000\nSEVERITY: SystemFault\nMESSAGE: An application error has occurred while processing your "
       "request\n\nSystem Failure Error: Could not find resource\nSOURCE: "},
  };
  struct Row {
    std::string what;
    std::vector<std::string> compose;  // a call made first, or empty
    std::string function;
    std::vector<std::string> arguments;
    std::string source;
  };
  const Row rows[] = {
      {"a query", {"KVTL_RqNew", "Query", "Customer"}, "KVTL_RqExecute", {}, "KVTL_RqExecute"},
      {"a create", {"KVTL_RqNew", "Create", "Customer"}, "KVTL_RqExecute", {}, "KVTL_RqExecute"},
      {"a batch", {"KVTL_RqAddRequestToBatch"}, "KVTL_RqExecute", {}, "KVTL_RqExecute"},
      {"a count", {}, "KVTL_SCountEntities", {"Customer"}, "CountEntities"},
      {"an upload", {}, "KVTL_SUploadAttachment", {"Invoice", "130", note}, "KVTL_SUploadAttachableFile"},
      {"a download link", {}, "KVTL_SDownloadAttachment", {"170", tempDir_ + "/copy.txt"}, "KVTL_RqExecute"},
      {"an invoice e-mail", {}, "KVTL_SSendInvoice", {"130", "accounts@example.com"}, "KVTL_RqExecute"},
  };
  for (const Fault& fault : faults) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what + " " + fault.injected.substr(0, 24));
      ASSERT_EQ(Call("KVTL_SClearBatchQueues", {"both"}), "0");
      ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
      if (!row.compose.empty()) {
        ASSERT_EQ(Call(row.compose[0], std::vector<std::string>(row.compose.begin() + 1, row.compose.end())),
                  "0")
            << Status();
      }
      AddFault(fault.injected);
      EXPECT_EQ(Call(row.function, row.arguments), "!!ERROR!!");
      EXPECT_EQ(Status(), fault.record + row.source);
      if (row.function == "KVTL_RqExecute" && row.compose[0] == "KVTL_RqNew") {
        // The fault is the response, as a JSON fault is.
        ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0") << Status();
        EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"type"}),
                  fault.record.find("SERVICE") != std::string::npos ? "SERVICE" : "SystemFault");
        ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Error"}), "0") << Status();
        EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"code"}),
                  fault.record.substr(6, fault.record.find('\n') - 6));
      }
    }
  }
}

}  // namespace
