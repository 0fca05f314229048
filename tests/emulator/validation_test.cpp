// Business validation on create and update, as the service refuses what it cannot store: each refusal with
// its status, code, message, element and detail.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Posts bodies that break one rule each, next to bodies that just keep it, and checks the error
// that comes back for each. The rows from `refusals` go through `api_post` and then `expect`,
// which compares the fault with the row member by member. Later tests send the same kinds of
// mistake as an update and inside a batch, and check how the next invoice is numbered after a very
// long number. The texts are compared exactly, so a change of wording in the emulator must be made
// here too.
const char kBusiness[] = "A business validation error has occurred while processing your request";
const char kRequired[] = "Required param missing, need to supply the required value for the API";
const char kUnsupported[] = "Request has invalid or unsupported property";
const char kNotFound[] = "Object Not Found";
const char kNotFoundDetail[] =
    "Object Not Found : Something you're trying to use has been made inactive. Check the fields with "
    "accounts, "
    "customers, items, vendors or employees.";

// An invoice for customer 59 with one line; `line` is the line's own members.
std::string invoice(const std::string& line, const std::string& more = "") {
  // `line` lands inside the braces of the only line, while `more` follows CustomerRef directly and
  // so must begin with its own comma, as in `,"DocNumber":"..."`.
  return R"({"Line":[{)" + line + R"(}],"CustomerRef":{"value":"59"})" + more + "}";
}
// UnitPrice times Qty is 75 * 4.5 = 337.5, the one Amount that agrees with this line. Amount is
// left out so that each caller can put a right or wrong one in front.
const char kDesignLine[] =
    R"("DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"4"},"UnitPrice":75,"Qty":4.5})";

// An empty `code` marks a body that must be accepted, and the message, element and detail are then
// not compared. For a refusal, a null `element` demands that the error has no such member, while
// "" is compared as text.
struct Refusal {
  const char* what;
  const char* resource;
  std::string body;
  const char* code;  // "" when the body is accepted
  const char* message;
  const char* element;  // null when the error names none
  std::string detail;
  bool detail_is_prefix = false;  // the detail begins so (the known members it lists are the schema's)
};

class ValidationTest : public EmulatorTest {
 protected:
  // A failed ASSERT returns from this helper only, so the caller's loop still goes on to the next
  // row. The caller looks up the fault and passes it in, null when the answer has none.
  void expect(const Refusal& r, const Answer& answer, const json_t* fault) {
    if (!*r.code) {
      EXPECT_EQ(answer.status, 200) << r.what << ": " << answer.body;
      EXPECT_EQ(fault, nullptr) << r.what << ": " << answer.body;
      return;
    }
    ASSERT_NE(fault, nullptr) << r.what << ": " << answer.body;
    EXPECT_EQ(str(fault, "type"), "ValidationFault") << r.what;
    const json_t* error = json_array_get(json_object_get(fault, "Error"), 0);
    EXPECT_EQ(str(error, "code"), r.code) << r.what;
    EXPECT_EQ(str(error, "Message"), r.message) << r.what;
    if (r.detail_is_prefix) {
      // The expected text stops after the first two known properties, so the rest of the list may
      // change without breaking the row.
      EXPECT_EQ(str(error, "Detail").rfind(r.detail, 0), 0u) << r.what << ": " << str(error, "Detail");
    } else {
      EXPECT_EQ(str(error, "Detail"), r.detail) << r.what;
    }
    if (r.element) {
      EXPECT_EQ(str(error, "element"), r.element) << r.what;
    } else {
      EXPECT_EQ(json_object_get(error, "element"), nullptr) << r.what;
    }
  }
};

std::vector<Refusal> refusals() {
  // These beginnings of the detail are shared text for the two rows at the end that set
  // `detail_is_prefix`. Each names the unknown field, the class that refused it and the count of
  // members the class does know, so a member added to the schema changes the number here.
  const std::string unrecognized = "Property Name:Unrecognized field \"";
  const std::string address = unrecognized +
                              "city\" (class com.intuit.schema.finance.v3.PhysicalAddress), not "
                              "marked as ignorable (17 known properties: \"Id\", \"Line1\"";
  const std::string line = unrecognized +
                           "ItemRef\" (class com.intuit.schema.finance.v3.Line), not marked as "
                           "ignorable (26 known properties: \"Id\", \"LineNum\"";
  // Several limits are tested from both sides. 0.7777 * 3 is 2.3331, so an Amount of 2.33 agrees
  // once rounded to the cent. A DocNumber of 21 characters passes and one of 22 does not. February
  // 29 exists in 2024, but February 30 does not exist in 2025. An inactive customer, id 68, is
  // answered just like the unknown id 9999. Line breaks inside the raw strings fall between JSON
  // members, where they are plain white space.
  return {
      {"an Amount that is not UnitPrice times Qty", "invoice",
       invoice(R"("Amount":100,)" + std::string(kDesignLine)), "6070", kBusiness, "",
       "Business Validation Error: Amount is not equal to UnitPrice * Qty. Supplied value:100.00"},
      {"an Amount that is", "invoice", invoice(R"("Amount":337.5,)" + std::string(kDesignLine)), "", "",
       nullptr, ""},
      {"an Amount rounded to the cent as the product is", "invoice",
       invoice(
           R"("Amount":2.33,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"4"},
           "UnitPrice":0.7777,"Qty":3})"),
       "", "", nullptr, ""},
      {"a customer that does not exist", "invoice",
       R"({"Line":[{"Amount":5,"DetailType":"SalesItemLineDetail"}],"CustomerRef":{"value":"9999"}})", "610",
       kNotFound, "", kNotFoundDetail},
      {"a customer made inactive", "invoice",
       R"({"Line":[{"Amount":5,"DetailType":"SalesItemLineDetail"}],"CustomerRef":{"value":"68"}})", "610",
       kNotFound, "", kNotFoundDetail},
      {"an item that does not exist", "invoice",
       invoice(
           R"("Amount":5,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"77"}})"),
       "610", kNotFound, "", kNotFoundDetail},
      {"an account that does not exist", "bill",
       R"({"VendorRef":{"value":"41"},"Line":[{"Amount":9,"DetailType":"AccountBasedExpenseLineDetail",
           "AccountBasedExpenseLineDetail":{"AccountRef":{"value":"8"}}}]})",
       "610", kNotFound, "", kNotFoundDetail},
      {"an item's income account that does not exist", "item",
       R"({"Name":"Pruning","IncomeAccountRef":{"value":"8"}})", "610", kNotFound, "", kNotFoundDetail},
      {"a DocNumber of 22 characters", "invoice",
       invoice(R"("Amount":5,"DetailType":"SalesItemLineDetail")",
               R"(,"DocNumber":"1234567890123456789012")"),
       "2050", "String length is either shorter or longer than the field allows", "DocNumber",
       "String length specified does not match the supported length. Min:0 Max:21 supplied length:22"},
      {"a DocNumber of 21 characters", "invoice",
       invoice(R"("Amount":5,"DetailType":"SalesItemLineDetail")", R"(,"DocNumber":"123456789012345678901")"),
       "", "", nullptr, ""},
      {"an Amount that is not a number", "invoice",
       invoice(R"("Amount":"12,50","DetailType":"SalesItemLineDetail")"), "2010", kUnsupported, nullptr,
       "Property Name:Can not construct instance of java.math.BigDecimal from String value '12,50': not a "
       "valid "
       "representation specified is unsupported or invalid"},
      {"an Amount that is an object", "invoice",
       invoice(R"("Amount":{"value":5},"DetailType":"SalesItemLineDetail")"), "2010", kUnsupported, nullptr,
       "Property Name:Can not deserialize instance of java.math.BigDecimal out of START_OBJECT token "
       "specified is "
       "unsupported or invalid"},
      {"a date the calendar does not have", "invoice",
       invoice(R"("Amount":5,"DetailType":"SalesItemLineDetail")", R"(,"TxnDate":"2025-02-30")"), "2010",
       kUnsupported, nullptr,
       "Property Name:Can not construct instance of java.util.Date from String value '2025-02-30': not a "
       "valid "
       "representation specified is unsupported or invalid"},
      {"the leap day", "invoice",
       invoice(R"("Amount":5,"DetailType":"SalesItemLineDetail")", R"(,"TxnDate":"2024-02-29")"), "", "",
       nullptr, ""},
      {"a line without DetailType", "invoice",
       invoice(R"("Amount":5,"SalesItemLineDetail":{"ItemRef":{"value":"1"}})"), "2020", kRequired,
       "Line.DetailType", "Required parameter Line.DetailType is missing in the request"},
      {"a payment's lines need none", "payment",
       R"({"CustomerRef":{"value":"61"},"TotalAmt":10,"Line":[{"Amount":10,"LinkedTxn":[{"TxnId":"132","TxnType":"Invoice"}]}]})",
       "", "", nullptr, ""},
      {"an address member in the wrong case", "customer",
       R"({"DisplayName":"Lower Case City","BillAddr":{"city":"Bayshore"}})", "2010", kUnsupported, nullptr,
       address, true},
      {"an item reference at the level of the line", "invoice",
       invoice(R"("Amount":5,"DetailType":"SalesItemLineDetail","ItemRef":{"value":"1"})"), "2010",
       kUnsupported, nullptr, line, true},
  };
}

TEST_F(ValidationTest, CreatesAreRefusedInTheServicesWords) {
  for (const Refusal& r : refusals()) {
    Answer answer = api_post(r.resource, r.body);
    JsonPtr body = answer.json();
    // An accepted answer has no Fault member, so this is null, which is what `expect` demands for
    // such rows.
    const json_t* fault = json_object_get(body.get(), "Fault");
    // `expect` checks the status only for accepted bodies, so the 400 of a refusal is checked
    // here.
    if (*r.code) {
      EXPECT_EQ(answer.status, 400) << r.what;
    }
    expect(r, answer, fault);
  }
}

TEST_F(ValidationTest, UpdatesAndBatchItemsAreRefusedAlike) {
  // The invoice starts with the matching Amount of 337.5, so that it is stored and there is an id
  // to update.
  JsonPtr created = api_post("invoice", invoice(R"("Amount":337.5,)" + std::string(kDesignLine))).json();
  std::string id = str(json_object_get(created.get(), "Invoice"), "Id");
  // 300 is not 75 * 4.5, so this line breaks the amount rule. The update and the first batch item
  // both use it, which shows that the same check covers both ways in.
  std::string wrong_line = R"("Line":[{"Amount":300,)" + std::string(kDesignLine) + "}]";
  // A sparse update sends only what changes, so no CustomerRef is given. The SyncToken of "0" is
  // that of an invoice not yet updated.
  Answer update =
      api_post("invoice", R"({"Id":")" + id + R"(","SyncToken":"0","sparse":true,)" + wrong_line + "}");
  EXPECT_EQ(update.status, 400);
  EXPECT_NE(update.body.find("\"code\":\"6070\""), std::string::npos) << update.body;

  // The first item has the wrong Amount and the second names the inactive customer 68, so each
  // fails for its own reason.
  Answer batch = api_post("batch", R"({"BatchItemRequest":[{"bId":"1","operation":"create","Invoice":{)" +
                                       wrong_line + R"(,"CustomerRef":{"value":"59"}}},
      {"bId":"2","operation":"create","Invoice":{"Line":[{"Amount":5,"DetailType":"SalesItemLineDetail"}],
       "CustomerRef":{"value":"68"}}}]})");
  // The batch as a whole answers 200 even when every item in it is refused, and each refusal
  // stands in the Fault of its own item.
  ASSERT_EQ(batch.status, 200) << batch.body;
  JsonPtr items = batch.json();
  const json_t* answers = json_object_get(items.get(), "BatchItemResponse");
  // Codes are matched by position, so the answers must come back in the order of the request; bId
  // is not looked at.
  const char* codes[] = {"6070", "610"};
  for (size_t i = 0; i < 2; ++i) {
    const json_t* error =
        json_array_get(json_object_get(json_object_get(json_array_get(answers, i), "Fault"), "Error"), 0);
    EXPECT_EQ(str(error, "code"), codes[i]) << batch.body;
  }
}

// A DocNumber of 21 digits is more than the numbering counts on from; the next invoice is numbered still.
TEST_F(ValidationTest, TheNextDocNumberPassesOverOneTooLongToCountOn) {
  // Twenty-one nines just fit the length limit, so the invoice is accepted, yet the number is far
  // larger than a 64-bit integer can hold.
  ASSERT_EQ(api_post("invoice", invoice(R"("Amount":5,"DetailType":"SalesItemLineDetail")",
                                        R"(,"DocNumber":"999999999999999999999")"))
                .status,
            200);
  // No DocNumber is sent, so the emulator has to choose one itself.
  JsonPtr next = api_post("invoice", invoice(R"("Amount":5,"DetailType":"SalesItemLineDetail")")).json();
  // The number goes on from the ordinary ones as if the long one were not there. Another invoice
  // numbered by the emulator before this one would change the expected value.
  EXPECT_EQ(str(json_object_get(next.get(), "Invoice"), "DocNumber"), "1040");
}

}  // namespace
}  // namespace emulator_test
