// How the entity count reads the service's answer: the total, a total that is missing or not a number, an
// answer that is no JSON at all (the record then carries the JSON parser's own text and code), and a refusal
// written in XML (the record then carries the service's own words).
#include "tests/qbo/client_fixture.h"

namespace {

class CountAnswerTest : public SessionTest {};

TEST_F(CountAnswerTest, TheTotalIsReadAndAnythingElseFailsWithAReadableRecord) {
  struct Row {
    const char* name;
    std::string body, result, status;
    int httpStatus = 200;
  };
  const std::string throttled =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><IntuitResponse><Fault type="ThrottleExceeded">)"
      R"(<Error code="3001"><Message>message=ThrottleExceeded</Message></Error></Fault></IntuitResponse>)";
  const Row rows[] = {
      {"an integer", R"({"QueryResponse":{"totalCount":42},"time":"2026-12-21T01:00:00.000-08:00"})", "42",
       ""},
      {"a real", R"({"QueryResponse":{"totalCount":7.0}})", "7", ""},
      {"a repeated total: the last one counts", R"({"QueryResponse":{"totalCount":1,"totalCount":5}})", "5",
       ""},
      {"no total", R"({"QueryResponse":{}})", "!!ERROR!!",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: {\"QueryResponse\":{}}\nSOURCE: CountEntities"},
      {"a total that is text", R"({"QueryResponse":{"totalCount":"42"}})", "!!ERROR!!",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: {\"QueryResponse\":{\"totalCount\":\"42\"}}\nSOURCE: "
       "CountEntities"},
      {"no JSON", "<html>busy</html>", "!!ERROR!!",
       "CODE: 8\nSEVERITY: EXCEPTION\nMESSAGE: '[' or '{' expected near '<'\nSOURCE: KVTL_RqCountEntities"},
      {"a cut answer", R"({"QueryResponse":{"totalCount":4)", "!!ERROR!!",
       "CODE: 6\nSEVERITY: EXCEPTION\nMESSAGE: '}' expected near end of file\nSOURCE: KVTL_RqCountEntities"},
      {"throttled, in XML", throttled, "!!ERROR!!",
       "CODE: 3001\nSEVERITY: ThrottleExceeded\nMESSAGE: message=ThrottleExceeded\n\n\nSOURCE: CountEntities",
       429},
      {"a refusal that is no JSON", "<html>down</html>", "!!ERROR!!",
       "CODE: -1000\nSEVERITY: Error\nMESSAGE: <html>down</html>\nSOURCE: CountEntities", 500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AddFault(R"({"status":)" + std::to_string(row.httpStatus) + R"(,"body":)" + QuotedJson(row.body) + "}");
    EXPECT_EQ(Call("KVTL_SCountEntities", {"Invoice"}), row.result) << Status();
    if (!row.status.empty()) {
      EXPECT_EQ(Status(), row.status);
    }
  }
}

}  // namespace
