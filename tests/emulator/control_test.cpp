// Test control: fault injection, statistics and keep-alive, the request record, reset and seed.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Steers the emulator through its /_emulator endpoints and checks the effect with ordinary company
// requests. Faults are posted first and then used up by count_query(), whose normal answer is a
// 200 with a totalCount. Counters from stat() are compared with an earlier reading, not with fixed
// numbers. The reset test puts a newly issued token into access_token_ before it queries again.
class ControlTest : public EmulatorTest {
 protected:
  // A name the statistics do not hold reads as 0, so a misspelt one does not fail by itself.
  long long stat(const char* name) {
    JsonPtr json = get("/_emulator/stats").json();
    return json_integer_value(json_object_get(json.get(), name));
  }
  Answer count_query() { return query("select count(*) from Customer"); }
};

TEST_F(ControlTest, InjectedFaultsApplyToTheirCountThenStop) {
  struct Case {
    const char* name;
    const char* fault;  // the fault to inject, as the control endpoint takes it
    int status;         // of the affected requests; 0 when the connection is dropped
    const char* body;   // a text the affected answer contains
  } cases[] = {
      {"canned answer", R"({"count":2,"status":503,"body":"down for a moment","contentType":"text/plain"})",
       503, "down for a moment"},
      {"throttle", R"({"count":1,"throttle":true})", 429, "<Error code=\"3001\">"},
      {"drop", R"({"count":1,"drop":true})", 0, ""},
      {"delay", R"({"count":1,"delaySeconds":0.05})", 200, "totalCount"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(post("/_emulator/faults", c.fault).status, 200) << c.name;
    // The count is read back from the posted JSON, so the loop follows the table. The canned
    // answer, with count 2, affects two queries and the third gets 200.
    JsonPtr fault = qbo_emulator::parse_json(c.fault);
    long long count = json_integer_value(json_object_get(fault.get(), "count"));
    for (long long i = 0; i < count; ++i) {
      Answer affected = count_query();
      EXPECT_EQ(affected.status, c.status) << c.name;
      // For the dropped connection the expected text is "", which is found at position 0 of any
      // body, so that row rests on the status 0.
      EXPECT_NE(affected.body.find(c.body), std::string::npos) << c.name << "\n" << affected.body;
    }
    EXPECT_EQ(count_query().status, 200) << c.name << ": the fault is spent";
  }
  // None of the five faults is used before the DELETE, so clearing just some of them would still
  // turn the next query into a 500.
  ASSERT_EQ(post("/_emulator/faults", R"({"count":5,"status":500})").status, 200);
  ASSERT_EQ(http().Delete("/_emulator/faults")->status, 200);
  EXPECT_EQ(count_query().status, 200) << "DELETE clears the faults";
  // A count with no effect to apply is refused.
  EXPECT_EQ(post("/_emulator/faults", R"({"count":1})").status, 400);
}

TEST_F(ControlTest, HundredRequestsShareOneKeptAliveConnection) {
  auto client = http_client(*emulator());
  // Opens the client's connection before the counter is read, so that it belongs to the starting
  // value.
  ASSERT_EQ(client->Get("/_emulator/stats")->status, 200);
  long long connections = stat("connections");
  long long requests = stat("requests");
  for (int i = 0; i < 100; ++i) {
    auto result = client->Get(api("query").c_str(), {{"query", "select count(*) from Customer"}}, bearer());
    // The result is empty when the request fails, so it has to be tested before its status is
    // read.
    ASSERT_TRUE(result) << "request " << i;
    ASSERT_EQ(result->status, 200);
  }
  EXPECT_EQ(stat("connections"), connections) << "no new connection for 100 requests on a kept-alive one";
  // A lower bound, since other requests such as the stat() readings may be counted as well.
  EXPECT_GE(stat("requests"), requests + 100);
}

TEST_F(ControlTest, RequestRecordShowsWhatWasSent) {
  ASSERT_EQ(api_post("customer", R"({"DisplayName":"Recorded"})", {{"minorversion", "75"}}).status, 200);
  // Asking for the last one must return the POST above, so the reading request does not show up in
  // its own answer.
  JsonPtr list = get("/_emulator/requests", {{"last", "1"}}).json();
  ASSERT_EQ(json_array_size(list.get()), 1u);
  const json_t* request = json_array_get(list.get(), 0);
  EXPECT_EQ(str(request, "method"), "POST");
  EXPECT_EQ(str(request, "path"), api("customer"));
  // The query is recorded without its leading question mark.
  EXPECT_EQ(str(request, "query"), "minorversion=75");
  EXPECT_EQ(str(request, "body"), R"({"DisplayName":"Recorded"})");
  EXPECT_EQ(str(json_object_get(request, "headers"), "Content-Type"), "application/json");
}

TEST_F(ControlTest, ResetRestoresTheSeedAndSeedAddsFullCustomers) {
  ASSERT_EQ(post("/_emulator/seed", R"({"environment":"sandbox","entity":"Customer","count":1000})").status,
            200);
  JsonPtr holder;
  // The 38 bundled customers and 1000 seeded ones make 1038, enough to fill a page of 1000.
  // `holder` has to stay alive while `page` and `last` are in use, as they point into the parsed
  // answer.
  const json_t* page = query_response("select * from Customer STARTPOSITION 1 MAXRESULTS 1000", &holder);
  ASSERT_EQ(rows(page, "Customer"), 1000u);
  const json_t* last = json_array_get(json_object_get(page, "Customer"), 999);
  EXPECT_GE(json_object_size(last), 28u);
  for (const char* member :
       {"BillAddr", "ShipAddr", "PrimaryPhone", "PrimaryEmailAddr", "MetaData", "DisplayName"})
    EXPECT_NE(json_object_get(last, member), nullptr) << member;

  ASSERT_EQ(post("/_emulator/reset", "{}").status, 200);
  // The token is issued after the reset and stored in the fixture, where the following query takes
  // it from.
  JsonPtr token = issue_tokens("sandbox");
  access_token_ = str(token.get(), "access_token");
  JsonPtr holder2;
  EXPECT_EQ(json_integer_value(
                json_object_get(query_response("select count(*) from Customer", &holder2), "totalCount")),
            38);
  // The seed endpoint adds customers by count, but refuses the same request for invoices.
  EXPECT_EQ(post("/_emulator/seed", R"({"environment":"sandbox","entity":"Invoice","count":3})").status, 400);
}

TEST_F(ControlTest, ConfigNamesEverySettingThePluginNeeds) {
  JsonPtr config = get("/_emulator/config").json();
  // The expected addresses are built from the running emulator's own base, so they hold wherever
  // it listens.
  const std::string base = emulator()->baseURL();
  struct Setting {
    const char* name;
    std::string value;
  } settings[] = {
      {"QUILLMARK_productionBaseURL", base + "/production"},
      {"QUILLMARK_sandboxBaseURL", base + "/sandbox"},
      {"QUILLMARK_tokenEndpointURL", base + "/oauth2/v1/tokens/bearer"},
      {"QUILLMARK_discoveryURL", base + "/.well-known/openid_configuration/"},
      {"QUILLMARK_sandboxDiscoveryURL", base + "/.well-known/openid_sandbox_configuration/"},
      {"QUILLMARK_migrateURL", base + "/v2/oauth2/tokens/migrate"},
      {"QUILLMARK_sandboxMigrateURL", base + "/v2/oauth2/tokens/migrate"},
      {"QUILLMARK_clientLookupURL", base + "/authorize/quillmark/oauthLookup.php"},
      {"QUILLMARK_redirectPageURL", base + "/authorize/quillmark"},
      {"QUILLMARK_authorizationPageURL", base + "/connect/oauth2"},
  };
  // The loop below finds a missing or wrong setting; this size check also finds one that is not in
  // the table.
  EXPECT_EQ(json_object_size(config.get()), sizeof settings / sizeof settings[0]);
  for (const Setting& s : settings) EXPECT_EQ(str(config.get(), s.name), s.value) << s.name;
}

}  // namespace
}  // namespace emulator_test
