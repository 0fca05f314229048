// Members the service does not know are refused as it refuses them, and every member the recorded answers,
// the bundled companies and generated customers carry is known, so that no real body is refused.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/emulator/emulator_harness.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/known_members.h"

namespace emulator_test {
namespace {

// Posts bodies with unknown or misplaced members and compares the refusals with a recorded fault,
// then checks the reverse: recorded entities and stored records carry no member the emulator would
// refuse. Recordings are parsed here, first_error picks the error out of a fault, and each_entity
// walks a recording down to the objects worth checking. Tests that go through recorded or stored
// data also count what they saw, since a walk or a query that finds nothing would otherwise pass.
JsonPtr load_sample(const std::string& name) {
  std::ifstream in(std::string(QBO_SAMPLES_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  JsonPtr json = qbo_emulator::parse_json(text.str());
  EXPECT_NE(json, nullptr) << name;
  return json;
}

// The jansson getters return null when given null, so an answer without a fault gives null here
// and needs no check at each level.
const json_t* first_error(const json_t* answer) {
  return json_array_get(json_object_get(json_object_get(answer, "Fault"), "Error"), 0);
}

// Calls `visit(entity, object)` for every entity object of a recorded answer or request: members named after
// an entity, the rows of query pages and of change data capture, and the objects of batch and upload items.
template <typename Visit>
void each_entity(const json_t* value, const Visit& visit) {
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    // Lists are stepped through without a name of their own; an entity is recognised only by the
    // key that holds it, one level further in.
    json_array_foreach(value, index, item) each_entity(item, visit);
    return;
  }
  if (!json_is_object(value)) return;
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(value), key, member) {
    const qbo_emulator::EntityInfo* info = qbo_emulator::find_entity(key);
    // The name is compared again so that only the catalog's exact spelling counts, and plain
    // values under an entity's name are passed over.
    if (info && std::string(info->name) == key && (json_is_object(member) || json_is_array(member))) {
      // A read or a create holds one object under the entity's name, while a query page holds a
      // list of rows. Either way the walk stops here: what lies inside an entity is left to the
      // visitor.
      if (json_is_object(member)) {
        visit(info->name, member);
      } else {
        size_t index;
        json_t* row;
        json_array_foreach(member, index, row) visit(info->name, row);
      }
    } else if (std::string(key) == "QueryResponse" || std::string(key) == "BatchItemRequest" ||
               std::string(key) == "BatchItemResponse" || std::string(key) == "CDCResponse" ||
               std::string(key) == "AttachableResponse") {
      // Only these envelopes are entered. A change data capture answer goes down through
      // CDCResponse, its list, QueryResponse and then the rows; other members, such as the time,
      // are skipped.
      each_entity(member, visit);
    }
  }
}

class KnownMembersTest : public EmulatorTest {};

TEST_F(KnownMembersTest, AnUnknownMemberGetsTheRecordedFault) {
  JsonPtr sample = load_sample("fault_400_unsupported_property.json");
  const json_t* recorded = first_error(sample.get());
  std::string recorded_detail = str(recorded, "Detail");

  // The invoice is otherwise the same as ones accepted elsewhere, so BadJson is the only ground
  // for refusing it.
  Answer answer = api_post("invoice", R"({"Line":[{"Amount":1,"DetailType":"SalesItemLineDetail",
      "SalesItemLineDetail":{"ItemRef":{"value":"1"}}}],"CustomerRef":{"value":"59"},"BadJson":"x"})");
  ASSERT_EQ(answer.status, 400);
  JsonPtr body = answer.json();
  const json_t* error = first_error(body.get());
  EXPECT_EQ(str(json_object_get(body.get(), "Fault"), "type"), "ValidationFault");
  for (const char* member : {"Message", "code"})
    EXPECT_EQ(str(error, member), str(recorded, member)) << member;
  EXPECT_EQ(json_object_get(error, "element"), nullptr) << "the recorded fault names no element";
  std::string detail = str(error, "Detail");
  // The same up to the count of known members, and the same cut-off and ending; the list itself is the
  // schema's, in an order of its own.
  std::string head = recorded_detail.substr(0, recorded_detail.find(" known properties"));
  // The text before " known properties" still ends in the count, so it is cut at the last bracket:
  // "ignorable (90" becomes "ignorable ". The count may then differ between the recording and the
  // emulator.
  head = head.substr(0, head.rfind('('));
  EXPECT_EQ(detail.substr(0, head.size()), head) << detail;
  const std::string tail = "\" [truncated]])\n specified is unsupported or invalid";
  // Without this check a shorter detail would make the unsigned subtraction below wrap round, and
  // substr would throw.
  ASSERT_GE(detail.size(), tail.size());
  EXPECT_EQ(detail.substr(detail.size() - tail.size()), tail);
  EXPECT_EQ(recorded_detail.substr(recorded_detail.size() - tail.size()), tail);

  // Every member the service listed for an invoice is one the emulator knows.
  const std::vector<std::string>* invoice = qbo_emulator::known_members("Invoice");
  ASSERT_NE(invoice, nullptr);
  size_t listed = 0;
  // The first name follows "properties: " and each later one a comma and a blank. From properties:
  // "Line", "Id" the first round takes Line; the search from at + 1 then finds the comma before
  // "Id" and the second round takes Id.
  for (size_t at = recorded_detail.find("properties: \""); at != std::string::npos;
       at = recorded_detail.find(", \"", at + 1)) {
    size_t open = recorded_detail.find('"', at);
    std::string name = recorded_detail.substr(open + 1, recorded_detail.find('"', open + 1) - open - 1);
    EXPECT_NE(std::find(invoice->begin(), invoice->end(), name), invoice->end()) << name;
    ++listed;
  }
  // Guards the loop above: a recording worded otherwise would yield no names and check nothing.
  EXPECT_GT(listed, 50u);
}

TEST_F(KnownMembersTest, NamesAreMatchedExactlyAtEveryLevel) {
  JsonPtr holder;
  const json_t* rows = query_response("select * from Customer where Id = '58'", &holder);
  // The current token is read first, so that a stale one cannot be the reason for refusing the
  // sparse update below.
  std::string token = str(json_array_get(json_object_get(rows, "Customer"), 0), "SyncToken");
  // The entity is the type named in the message, which for a nested member is the type of the
  // object holding it: Line, PhysicalAddress or ReferenceType, not the entity that was posted.
  struct Case {
    const char* what;
    const char* resource;
    std::string body;
    const char* unknown;  // "" when the body is accepted
    const char* entity;
  } cases[] = {
      {"a member in the wrong letter case", "invoice",
       R"({"Line":[{"Amount":1,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1"}}}],
           "CustomerRef":{"value":"59"},"docNumber":"A-1"})",
       "docNumber", "Invoice"},
      {"a sparse update", "customer",
       R"({"Id":"58","SyncToken":")" + token + R"(","sparse":true,"displayName":"X"})", "displayName",
       "Customer"},
      {"a delete", "invoice", R"({"Id":"129","SyncToken":"0","Reason":"typo"})", "Reason", "Invoice"},
      {"a short list is written whole", "term", R"({"Name":"Net 5","DueDays":5,"Days":5})", "Days", "Term"},
      {"an unknown member inside a line", "invoice",
       R"({"Line":[{"Amount":1,"DetailType":"SalesItemLineDetail","Whatever":1,
           "SalesItemLineDetail":{"ItemRef":{"value":"1"}}}],"CustomerRef":{"value":"59"}})",
       "Whatever", "Line"},
      {"a member of the line's detail one level too high", "invoice",
       R"({"Line":[{"Amount":1,"DetailType":"SalesItemLineDetail","ItemRef":{"value":"1"}}],
           "CustomerRef":{"value":"59"}})",
       "ItemRef", "Line"},
      {"an address member in the wrong letter case", "customer",
       R"({"DisplayName":"Lower City","BillAddr":{"Line1":"1 Main St.","city":"Bayshore"}})", "city",
       "PhysicalAddress"},
      {"an unknown member of a reference", "invoice",
       R"({"Line":[{"Amount":1,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1",
           "Name":"Services"}}}],"CustomerRef":{"value":"59"}})",
       "Name", "ReferenceType"},
      {"every member known at every level", "invoice",
       R"({"Line":[{"Amount":1,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1",
           "name":"Services"}}}],"CustomerRef":{"value":"59"},"BillAddr":{"City":"Bayshore"}})",
       "", "Invoice"},
  };
  for (const Case& c : cases) {
    Answer answer = api_post(c.resource, c.body);
    JsonPtr body = answer.json();
    const json_t* error = first_error(body.get());
    // An accepted body has no fault to look into, so the remaining checks are left out for it.
    if (!*c.unknown) {
      EXPECT_EQ(answer.status, 200) << c.what << ": " << answer.body;
      continue;
    }
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(str(error, "code"), "2010") << c.what;
    std::string detail = str(error, "Detail");
    // The count comes from the emulator's own list for that type, so adding a known member does
    // not break this test.
    std::string start = std::string("Property Name:Unrecognized field \"") + c.unknown +
                        "\" (class com.intuit.schema.finance.v3." + c.entity +
                        "), not marked as ignorable (" +
                        std::to_string(qbo_emulator::known_members(c.entity)->size()) + " known properties: ";
    EXPECT_EQ(detail.substr(0, start.size()), start) << c.what << ": " << detail;
    // Here the last known name must be followed at once by the closing brackets, which shows that
    // a short list is not cut off.
    if (std::string(c.entity) == "Term") {
      EXPECT_NE(detail.find("\"" + qbo_emulator::known_members("Term")->back() + "\"])\n specified"),
                std::string::npos)
          << detail;
    }
  }

  // Vendor1099 is known and vendor1099 is not; they differ in one letter's case. The second item
  // must still be created although the first, in the same request, is refused.
  Answer batch = api_post("batch", R"({"BatchItemRequest":[
      {"bId":"1","operation":"create","Vendor":{"DisplayName":"Nuevo","Vendor1099":false,"vendor1099":true}},
      {"bId":"2","operation":"create","Vendor":{"DisplayName":"Nuevo"}}]})");
  // The batch as a whole succeeds; the refusal stands only in the answer of its own item.
  ASSERT_EQ(batch.status, 200) << batch.body;
  JsonPtr items = batch.json();
  const json_t* answers = json_object_get(items.get(), "BatchItemResponse");
  EXPECT_EQ(
      str(json_array_get(json_object_get(json_object_get(json_array_get(answers, 0), "Fault"), "Error"), 0),
          "code"),
      "2010")
      << "an item is refused on its own";
  EXPECT_NE(json_object_get(json_array_get(answers, 1), "Vendor"), nullptr) << batch.body;
}

TEST_F(KnownMembersTest, TheRecordedEntitiesCarryOnlyKnownMembers) {
  size_t seen = 0;
  for (const char* name :
       {"customer_read.json", "customer_create_request.json", "customer_update_request.json",
        "customer_create_response.json", "customer_update_response.json", "invoice_create_request.json",
        "invoice_create_response.json", "invoice_void_response.json", "invoice_send_response.json",
        "companyinfo_read.json", "batch_request.json", "batch_response.json", "cdc_response_estimates.json",
        "query_customer_paged_p1.json", "attachable_upload_response.json"}) {
    JsonPtr sample = load_sample(name);
    each_entity(sample.get(), [&](const std::string& entity, const json_t* object) {
      ++seen;
      // An empty string means that every member is known; otherwise the result names the one that
      // is not and shows up in the failure message.
      EXPECT_EQ(qbo_emulator::first_unknown_member(entity, object), "") << name << ": " << entity;
    });
  }
  EXPECT_GT(seen, 15u);
}

TEST_F(KnownMembersTest, EveryStoredRecordPostedBackIsNotRefusedForItsMembers) {
  // Adds generated customers to the bundled ones, so that the members the generator writes are
  // tried as well.
  ASSERT_EQ(post("/_emulator/seed", R"({"environment":"sandbox","entity":"Customer","count":2})").status,
            200);
  size_t posted = 0;
  for (const char* entity :
       {"Account",       "Class",        "Customer",      "Department",    "Employee",     "Item",
        "PaymentMethod", "TaxCode",      "TaxRate",       "Term",          "Vendor",       "Bill",
        "BillPayment",   "CreditMemo",   "Deposit",       "Estimate",      "Invoice",      "JournalEntry",
        "Payment",       "Purchase",     "PurchaseOrder", "RefundReceipt", "SalesReceipt", "TimeActivity",
        "Transfer",      "VendorCredit", "Attachable",    "CompanyInfo",   "Preferences"}) {
    JsonPtr holder;
    const json_t* response =
        query_response(std::string("select * from ") + entity + " maxresults 1000", &holder);
    const json_t* rows = json_object_get(response, entity);
    size_t index;
    json_t* row;
    // The rows live in the holder, so posting them back does not disturb the loop. An entity
    // without records gives no rounds, which is why the total is checked at the end.
    json_array_foreach(rows, index, row) {
      Answer answer = api_post(qbo_emulator::find_entity(entity)->name, qbo_emulator::dump_json(row));
      JsonPtr body = answer.json();
      // A post may fail for another reason, and that is allowed here; only the code for an unknown
      // member counts as a failure.
      EXPECT_NE(str(first_error(body.get()), "code"), "2010") << entity << ": " << answer.body;
      ++posted;
    }
  }
  EXPECT_GT(posted, 60u);
}

}  // namespace
}  // namespace emulator_test
