// Batches answered item by item, and change data capture.
#include <vector>

#include "tests/emulator/emulator_harness.h"
#include "tools/qbo-emulator/src/clock.h"

namespace emulator_test {
namespace {

class BatchTest : public EmulatorTest {};

// Failing items stand between succeeding ones, so a fault in one must neither stop the later items
// nor turn the whole answer into an error. The faults come from an invoice that isn't there, a
// SyncToken that is out of date and an entity name that doesn't exist.
TEST_F(BatchTest, MixedItemsAnswerOneByOne) {
  Answer answer = api_post("batch", R"({"BatchItemRequest":[
      {"bId":"bid1","operation":"create","Vendor":{"DisplayName":"Boraski Family Store"}},
      {"bId":"bid2","operation":"delete","Invoice":{"Id":"129","SyncToken":"0"}},
      {"bId":"bid3","operation":"update","Customer":{"sparse":true,"Id":"58","SyncToken":"9","Notes":"x"}},
      {"bId":"bid4","Query":"select * from Invoice where TotalAmt > '300.00'"},
      {"bId":"bid5","operation":"delete","Invoice":{"Id":"132","SyncToken":"0"}},
      {"bId":"bid6","Query":"select * from Nothing"}]})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  JsonPtr body = answer.json();
  const json_t* items = json_object_get(body.get(), "BatchItemResponse");
  ASSERT_EQ(json_array_size(items), 6u);
  // What item i must hold: the member named here, and for a Fault its code. An empty code means
  // that the item succeeds.
  struct Expect {
    const char* bid;
    const char* member;
    const char* code;  // for a Fault
  } expected[] = {{"bid1", "Vendor", ""},        {"bid2", "Fault", "610"}, {"bid3", "Fault", "5010"},
                  {"bid4", "QueryResponse", ""}, {"bid5", "Invoice", ""},  {"bid6", "Fault", "4001"}};
  // Items are compared by position, so the answers must come in the order of the requests and not
  // merely carry the right bId.
  for (size_t i = 0; i < 6; ++i) {
    const json_t* item = json_array_get(items, i);
    EXPECT_EQ(str(item, "bId"), expected[i].bid);
    const json_t* member = json_object_get(item, expected[i].member);
    // An ASSERT, because the code is read from this member next. On a mismatch the bId tells which
    // item it was.
    ASSERT_NE(member, nullptr) << expected[i].bid;
    if (*expected[i].code) {
      EXPECT_EQ(str(json_array_get(json_object_get(member, "Error"), 0), "code"), expected[i].code);
    }
  }
  // The items that succeeded are looked at more closely: a created entity starts at SyncToken "0",
  // and a deletion answers with a status rather than the whole invoice's values being compared.
  EXPECT_EQ(str(json_object_get(json_array_get(items, 0), "Vendor"), "SyncToken"), "0");
  EXPECT_EQ(rows(json_object_get(json_array_get(items, 3), "QueryResponse"), "Invoice"), 2u);
  EXPECT_EQ(str(json_object_get(json_array_get(items, 4), "Invoice"), "status"), "Deleted");
}

// Tries both sides of the limit of 30 items, and also an empty list and a body without the list.
// These are refused as a whole with 400, unlike a bad item, which gets its own Fault in an answer
// of 200.
TEST_F(BatchTest, EmptyOrOversizedBatchIsRefused) {
  std::string items;
  for (int i = 0; i < 31; ++i) {
    // The comma goes before each item but the first, so the text can be put between brackets as it
    // is. The bIds b0 to b30 differ, which keeps a repeated bId from being the reason of the
    // refusal.
    items += (i ? "," : "") + std::string(R"({"bId":"b)") + std::to_string(i) +
             R"(","Query":"select count(*) from Customer"})";
  }
  for (const std::string& body :
       {std::string(R"({"BatchItemRequest":[]})"), std::string(R"({"BatchItemRequest":[)") + items + "]}",
        std::string("{}")}) {
    Answer answer = api_post("batch", body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.find("\"Fault\""), std::string::npos);
  }
  // Cuts the last item off at its comma. The pair ",{" occurs just between items, as the comma
  // inside an item is followed by a quotation mark, so b0 to b29 remain.
  std::string thirty = items.substr(0, items.rfind(",{"));
  EXPECT_EQ(api_post("batch", R"({"BatchItemRequest":[)" + thirty + "]}").status, 200)
      << "30 items are allowed";
}

// Voiding goes through an update with optionsData and keeps the invoice, with its total at 0 and a
// note. The second item asks for an operation named "void" and gets a Fault with code 500 while
// the first still succeeds.
TEST_F(BatchTest, AnUpdateWithOptionsDataVoidVoidsTheTransaction) {
  Answer answer = api_post("batch", R"({"BatchItemRequest":[
      {"bId":"v1","operation":"update","optionsData":"void","Invoice":{"Id":"130","SyncToken":"0"}},
      {"bId":"v2","operation":"void","Invoice":{"Id":"131","SyncToken":"0"}}]})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  JsonPtr body = answer.json();
  const json_t* items = json_object_get(body.get(), "BatchItemResponse");
  const json_t* voided = json_object_get(json_array_get(items, 0), "Invoice");
  ASSERT_NE(voided, nullptr) << answer.body;
  EXPECT_EQ(json_number_value(json_object_get(voided, "TotalAmt")), 0);
  EXPECT_EQ(str(voided, "PrivateNote"), "Voided");
  const json_t* refused =
      json_array_get(json_object_get(json_object_get(json_array_get(items, 1), "Fault"), "Error"), 0);
  EXPECT_EQ(str(refused, "code"), "500") << "\"void\" is no batch operation";
}

TEST_F(BatchTest, BatchIdsAndRequestIdsAreChecked) {
  // Builds a batch from a list of bIds; "-" stands for an item without the member. For {"a", "-"}
  // the second item has just its Query.
  auto batch = [](const std::vector<std::string>& bids) {
    std::string items;
    for (const std::string& bid : bids) {
      items += std::string(items.empty() ? "" : ",") + "{" +
               (bid == "-" ? "" : R"("bId":")" + bid + R"(",)") + R"("Query":"select count(*) from Term"})";
    }
    return R"({"BatchItemRequest":[)" + items + "]}";
  };
  // A wrong bId or request id refuses the whole batch, so the error is looked for in a Fault at
  // the top of the answer and not in an item. The accepted cases sit exactly on the limits, 10 and
  // 36 characters, and the refused ones a character above.
  struct Case {
    const char* what;
    std::string body;
    httplib::Params params;
    const char* code;  // "" when accepted
    std::string detail;
  } cases[] = {
      {"ten characters", batch({"abcdefghij", "b"}), {}, "", ""},
      {"eleven characters",
       batch({"abcdefghijk"}),
       {},
       "2050",
       "String length specified does not match the supported length. Min:1 Max:10 supplied length:11"},
      {"no bId", batch({"a", "-"}), {}, "2020", "Required parameter bId is missing in the request"},
      {"the same bId twice",
       batch({"a", "b", "a"}),
       {},
       "6000",
       "Business Validation Error: The bId a is given to more than one item of the batch."},
      {"a request id of 36 characters", batch({"a"}), {{"requestid", std::string(36, 'r')}}, "", ""},
      {"a request id of 37 characters",
       batch({"a"}),
       {{"requestid", std::string(37, 'r')}},
       "6000",
       "Business Validation Error: You cannot enter more than 36 characters in the request_id field"},
  };
  for (const Case& c : cases) {
    Answer answer = api_post("batch", c.body, c.params);
    JsonPtr body = answer.json();
    // Null for the accepted cases, which have no Fault; it is read after they have left the loop
    // body through continue.
    const json_t* error = json_array_get(json_object_get(json_object_get(body.get(), "Fault"), "Error"), 0);
    if (!*c.code) {
      EXPECT_EQ(answer.status, 200) << c.what << ": " << answer.body;
      continue;
    }
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(str(error, "code"), c.code) << c.what;
    EXPECT_EQ(str(error, "Detail"), c.detail) << c.what;
  }

  // A single entity may have a request id of up to 50 characters, where a batch is held to 36. The
  // length is also part of the name, so the two customers are not alike.
  for (size_t length : {50u, 51u}) {
    Answer answer = api_post("customer", "{\"DisplayName\":\"Request Id " + std::to_string(length) + "\"}",
                             {{"requestid", std::string(length, 'q')}});
    EXPECT_EQ(answer.status, length == 50 ? 200 : 400) << answer.body;
    if (length == 51) {
      EXPECT_NE(answer.body.find("You cannot enter more than 50 characters in the request_id field"),
                std::string::npos);
      EXPECT_NE(answer.body.find("\"code\":\"6000\""), std::string::npos);
    }
  }
}

class CdcTest : public EmulatorTest {
 protected:
  // The emulator's present moment, moved by `seconds`.
  std::string now_plus(long long seconds) {
    // Advancing by 0 seconds reads the emulator's clock without moving it. The emulator's own
    // moment is needed because its clock can be moved away from the machine's.
    Answer answer = post("/_emulator/clock", "{\"advanceSeconds\":0}");
    JsonPtr body = answer.json();
    int64_t ms = 0;
    qbo_emulator::parse_iso_time(str(body.get(), "now"), 0, &ms);
    // Used just to write the time in the emulator's format; the moment itself comes from ms, in
    // milliseconds, hence the factor of 1000.
    qbo_emulator::Clock clock;
    return clock.format(ms + seconds * 1000);
  }
  Answer cdc(const std::string& entities, const std::string& since) {
    return get(api("cdc"), {{"entities", entities}, {"changedSince", since}, {"minorversion", "75"}},
               bearer());
  }
};

TEST_F(CdcTest, ChangesAndDeletionsSinceAMoment) {
  // Taken before the two writes and a minute back, so that both lie after it even if they happen
  // within the same second.
  std::string since = now_plus(-60);
  ASSERT_EQ(api_post("customer", R"({"DisplayName":"Fresh Customer"})").status, 200);
  ASSERT_EQ(api_post("invoice", R"({"Id":"130","SyncToken":"0"})", {{"operation", "delete"}}).status, 200);

  // The answer has one response for each entity asked for, in the order of this list, and the
  // checks below find them by position.
  Answer answer = cdc("Customer,Invoice,Estimate", since);
  ASSERT_EQ(answer.status, 200) << answer.body;
  JsonPtr body = answer.json();
  const json_t* responses =
      json_object_get(json_array_get(json_object_get(body.get(), "CDCResponse"), 0), "QueryResponse");
  ASSERT_EQ(json_array_size(responses), 3u);
  const json_t* customers = json_object_get(json_array_get(responses, 0), "Customer");
  // Exactly one customer: the bundled ones were changed before the moment and must stay out.
  ASSERT_EQ(json_array_size(customers), 1u);
  EXPECT_EQ(str(json_array_get(customers, 0), "DisplayName"), "Fresh Customer");
  const json_t* invoices = json_object_get(json_array_get(responses, 1), "Invoice");
  ASSERT_EQ(json_array_size(invoices), 1u);
  // A deleted invoice must still be listed, with its Id and status, since a client following the
  // changes would otherwise keep it.
  EXPECT_EQ(str(json_array_get(invoices, 0), "status"), "Deleted");
  EXPECT_EQ(str(json_array_get(invoices, 0), "Id"), "130");
  EXPECT_EQ(json_object_size(json_array_get(responses, 2)), 0u) << "nothing changed: {}";
}

TEST_F(CdcTest, RefusesLookBacksOverThirtyDaysAndBadArguments) {
  // 29 and 31 days stand a whole day on either side of the limit of 30, so the time that passes
  // between reading the clock and the request can't change the outcome.
  EXPECT_EQ(cdc("Customer", now_plus(-29 * 86400)).status, 200);
  EXPECT_EQ(cdc("Customer", now_plus(-31 * 86400)).status, 400);
  EXPECT_EQ(cdc("Customer", "yesterday").status, 400);
  // The entity name is misspelt on purpose: an unknown name must be refused and not answered as
  // having no changes. The next request leaves changedSince out, which is refused as well.
  EXPECT_EQ(cdc("Custmoer", now_plus(-60)).status, 400);
  EXPECT_EQ(get(api("cdc"), {{"entities", "Customer"}}, bearer()).status, 400);
}

}  // namespace
}  // namespace emulator_test
