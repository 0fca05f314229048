// Answers compared with the service's recorded ones: the members a new invoice carries, what an update that
// changes nothing or changes the lines does, the headers of every answer, the request limits.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <set>

#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Compares live answers of the emulator with files recorded under QBO_SAMPLES_DIR, which are read
// here as raw text for the XML fault and through load_sample as parsed JSON. The fixture posts
// through the harness and hands back the entity from inside the answer's envelope, so that the
// tests can look at its members directly. The throttle test depends on its order: it sets the
// limits, uses them up, then moves the emulator's clock. A sample that cannot be opened reads as
// empty text, so the failure shows in the comparison that follows.
std::string sample_text(const std::string& name) {
  std::ifstream in(std::string(QBO_SAMPLES_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

JsonPtr load_sample(const std::string& name) {
  return qbo_emulator::parse_json(sample_text(name));
}

// The text with the value of its first time="…" attribute taken out.
std::string without_time(std::string xml) {
  // The 6 is the length of time=" so the attribute itself stays with an empty value: time="12:00"
  // becomes time="". Trailing line ends and blanks go too, so a final newline in the sample file
  // makes no difference.
  size_t at = xml.find("time=\"");
  if (at != std::string::npos) xml.erase(at + 6, xml.find('"', at + 6) - (at + 6));
  while (!xml.empty() && (xml.back() == '\n' || xml.back() == ' ')) xml.pop_back();
  return xml;
}

class FidelityTest : public EmulatorTest {
 protected:
  // The member is only borrowed from the parsed body, which is released on return, so it goes out
  // through json_ref. The status check is an EXPECT because gtest's ASSERT macros need a function
  // returning void.
  JsonPtr entity(const Answer& answer, const char* name) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    JsonPtr body = answer.json();
    return qbo_emulator::json_ref(json_object_get(body.get(), name));
  }
  JsonPtr new_invoice() {
    return entity(api_post("invoice", R"({"Line":[{"Amount":100,"DetailType":"SalesItemLineDetail",
        "SalesItemLineDetail":{"ItemRef":{"value":"1"}}}],"CustomerRef":{"value":"59"}})"),
                  "Invoice");
  }
};

// The comparison goes one way and by name only: each recorded member must be present, whatever its
// value, and further members are allowed.
TEST_F(FidelityTest, NewInvoiceCarriesTheRecordedMembersAndTheCustomersAddresses) {
  JsonPtr sample = load_sample("invoice_create_response.json");
  const json_t* recorded = json_object_get(sample.get(), "Invoice");
  ASSERT_TRUE(json_is_object(recorded));
  JsonPtr invoice = new_invoice();
  const char* key;
  json_t* value;
  // The jansson macro takes a non-const object; nothing is changed through the cast.
  json_object_foreach(const_cast<json_t*>(recorded), key, value) {
    if (std::string(key) == "CustomField") continue;  // the company's own custom fields
    EXPECT_NE(json_object_get(invoice.get(), key), nullptr) << "missing " << key;
  }
  const json_t* links = json_object_get(invoice.get(), "LinkedTxn");
  EXPECT_TRUE(json_is_array(links) && json_array_size(links) == 0);

  JsonPtr customer = entity(get(api("customer/59"), {}, bearer()), "Customer");
  // json_equal is false when either side is null, so an address missing from both the invoice and
  // the customer fails too.
  for (const char* address : {"BillAddr", "ShipAddr"})
    EXPECT_TRUE(json_equal(json_object_get(invoice.get(), address), json_object_get(customer.get(), address)))
        << address;

  JsonPtr own = entity(api_post("invoice", R"({"Line":[{"Amount":5,"DetailType":"SalesItemLineDetail",
        "SalesItemLineDetail":{"ItemRef":{"value":"1"}}}],"CustomerRef":{"value":"59"},
        "ShipAddr":{"Line1":"1 Dock Rd."}})"),
                       "Invoice");
  EXPECT_EQ(str(json_object_get(own.get(), "ShipAddr"), "Line1"), "1 Dock Rd.")
      << "the request's own address stays";
}

TEST_F(FidelityTest, SparseUpdates) {
  JsonPtr invoice = new_invoice();
  std::string id = str(invoice.get(), "Id");
  std::string stamp = str(json_object_get(invoice.get(), "MetaData"), "LastUpdatedTime");

  JsonPtr same =
      entity(api_post("invoice",
                      R"({"Id":")" + id + R"(","SyncToken":"0","sparse":true,"CustomerRef":{"value":"59"}})"),
             "Invoice");
  // The same customer is sent again, so the token and the time stamp must both stand still. The
  // next update relies on this: it sends token 0 once more.
  EXPECT_EQ(str(same.get(), "SyncToken"), "0") << "nothing changed, so no new version";
  EXPECT_EQ(str(json_object_get(same.get(), "MetaData"), "LastUpdatedTime"), stamp);

  JsonPtr relined = entity(api_post("invoice", R"({"Id":")" + id + R"(","SyncToken":"0","sparse":true,
      "Line":[{"Amount":40,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1"}}},
              {"Amount":2.5,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1"}}}]})"),
                           "Invoice");
  EXPECT_EQ(str(relined.get(), "SyncToken"), "1");
  // The new list replaces the old line of 100: 40 + 2.5 = 42.5. Nothing has been paid, so the
  // balance is the same figure.
  EXPECT_DOUBLE_EQ(json_number_value(json_object_get(relined.get(), "TotalAmt")), 42.5);
  EXPECT_DOUBLE_EQ(json_number_value(json_object_get(relined.get(), "Balance")), 42.5);
}

TEST_F(FidelityTest, EveryAnswerCarriesATransactionIdAndJsonSuccessNamesItsCharset) {
  Answer ok = get(api(std::string("companyinfo/") + kSandboxRealm), {}, bearer());
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers.find("Content-Type")->second, "application/json;charset=utf-8");
  // A good token with an unknown Id gets 400, while the request after it carries no token at all
  // and gets 401.
  Answer fault = get(api("customer/999999"), {}, bearer());
  ASSERT_EQ(fault.status, 400);
  Answer unauthorized = get(api("customer/58"));
  ASSERT_EQ(unauthorized.status, 401);
  std::set<std::string> ids;
  for (const Answer* answer : {&ok, &fault, &unauthorized}) {
    auto tid = answer->headers.find("intuit_tid");
    ASSERT_NE(tid, answer->headers.end()) << answer->status;
    EXPECT_FALSE(tid->second.empty());
    ids.insert(tid->second);
  }
  // The set drops duplicates, so a size of 3 means that no two answers shared an id.
  EXPECT_EQ(ids.size(), 3u) << "a fresh id for each answer";
}

TEST_F(FidelityTest, RequestLimitsPerRealmAnswerTheRecordedThrottleFault) {
  ASSERT_EQ(post("/_emulator/limits", R"({"requestsPerMinute":4,"batchRequestsPerMinute":2})").status, 200);
  std::string batch = R"({"BatchItemRequest":[{"bId":"1","Query":"select * from Term"}]})";
  EXPECT_EQ(api_post("batch", batch).status, 200);
  EXPECT_EQ(api_post("batch", batch).status, 200);
  Answer third_batch = api_post("batch", batch);
  EXPECT_EQ(third_batch.status, 429) << "two batch requests a minute";
  // The two accepted batches and these two reads make up the four of requestsPerMinute. The
  // refused batch must not count, or the second read would already be the fifth request.
  EXPECT_EQ(get(api("customer/58"), {}, bearer()).status, 200) << "other requests still have room";
  EXPECT_EQ(get(api("customer/58"), {}, bearer()).status, 200);

  Answer refused = get(api("customer/58"), {}, bearer());
  ASSERT_EQ(refused.status, 429);
  EXPECT_EQ(without_time(refused.body), without_time(sample_text("fault_429_throttle.xml")));
  auto retry = refused.headers.find("Retry-After");
  ASSERT_NE(retry, refused.headers.end());
  // atoi gives 0 for text that is no number, which the lower bound then catches.
  int seconds = std::atoi(retry->second.c_str());
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, 60);

  // The clock moves by just the wait the answer named, so the test proves that wait is long enough
  // without sleeping.
  ASSERT_EQ(post("/_emulator/clock", "{\"advanceSeconds\":" + std::to_string(seconds) + "}").status, 200);
  EXPECT_EQ(get(api("customer/58"), {}, bearer()).status, 200) << "room again once the minute has passed";
}

TEST_F(FidelityTest, AnEmptyBatchGetsTheServicesFault) {
  JsonPtr expected = qbo_emulator::parse_json(R"({"Fault":{"Error":[{"Message":"MalformedRequest",
      "Detail":"Batch Request is Empty","code":"400"}],"type":"ValidationFault"}})");
  // An empty list, a missing one and a null one must all end in the same fault.
  for (const char* body : {R"({"BatchItemRequest":[]})", "{}", R"({"BatchItemRequest":null})"}) {
    Answer answer = api_post("batch", body);
    EXPECT_EQ(answer.status, 400) << body;
    JsonPtr fault = answer.json();
    EXPECT_TRUE(json_is_string(json_object_get(fault.get(), "time"))) << answer.body;
    // The time differs from answer to answer and json_equal compares every member, so it is
    // checked for its type and then removed.
    json_object_del(fault.get(), "time");
    EXPECT_TRUE(json_equal(fault.get(), expected.get())) << body << ": " << answer.body;
  }
}

}  // namespace
}  // namespace emulator_test
