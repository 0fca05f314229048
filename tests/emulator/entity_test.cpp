// Create, read, update, sparse update, delete, void and send of entities.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// "2020-09-29T06:33:46-07:00": seconds precision with a zone offset, as the service writes MetaData times.
bool is_zoned_time(const std::string& text) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool ok = shape[i] == 'd'   ? (text[i] >= '0' && text[i] <= '9')
              : shape[i] == '+' ? (text[i] == '+' || text[i] == '-')
                                : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

class EntityTest : public EmulatorTest {
 protected:
  // The entity object of a successful answer.
  JsonPtr entity(const Answer& answer, const char* name) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    JsonPtr body = answer.json();
    return qbo_emulator::json_ref(json_object_get(body.get(), name));
  }
  std::string fault_code(const Answer& answer) {
    EXPECT_EQ(answer.status, 400) << answer.body;
    JsonPtr body = answer.json();
    return str(json_array_get(json_object_get(json_object_get(body.get(), "Fault"), "Error"), 0), "code");
  }
};

TEST_F(EntityTest, CreateAssignsIdSyncTokenAndZonedTimes) {
  JsonPtr customer =
      entity(api_post("customer", R"({"DisplayName":"Doe5, Jane","Taxable":"true"})"), "Customer");
  EXPECT_FALSE(str(customer.get(), "Id").empty());
  EXPECT_EQ(str(customer.get(), "SyncToken"), "0");
  EXPECT_TRUE(json_is_true(json_object_get(customer.get(), "Taxable"))) << "\"true\" is stored as a boolean";
  EXPECT_TRUE(json_is_true(json_object_get(customer.get(), "Active")));
  std::string created = str(json_object_get(customer.get(), "MetaData"), "CreateTime");
  EXPECT_TRUE(is_zoned_time(created)) << created;

  Answer read = get(api("customer/" + str(customer.get(), "Id")), {{"minorversion", "75"}}, bearer());
  JsonPtr again = entity(read, "Customer");
  EXPECT_EQ(str(again.get(), "DisplayName"), "Doe5, Jane");
}

TEST_F(EntityTest, CreateRefusals) {
  struct Case {
    const char* resource;
    const char* body;
    const char* code;
  } cases[] = {
      {"customer", R"({"DisplayName":"amy lauenstein"})", "6240"},  // names are unique ignoring case
      {"vendor", R"({"DisplayName":"Amy Lauenstein"})", "6240"},    // across customers, vendors, employees
      {"customer", R"({"Notes":"no name"})", "2020"},
      {"invoice", R"({"CustomerRef":{"value":"59"}})", "2020"},
      {"invoice",
       R"({"Line":[{"Amount":5,"DetailType":"SalesItemLineDetail"}],"CustomerRef":{"value":"9999"}})", "610"},
      {"customer", R"({"DisplayName":)", "2010"},
      {"taxcode", R"({"Name":"X"})", "500"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_code(api_post(c.resource, c.body)), c.code) << c.body;
}

TEST_F(EntityTest, StringAmountsBecomeNumbersAndTotalsFollowTheLines) {
  JsonPtr invoice = entity(api_post("invoice", R"({"Line":[
      {"Amount":"100.00","DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1"},"Qty":"2"}},
      {"Amount":"25.5","DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"4"}}}],
      "CustomerRef":{"value":"59"}})"),
                           "Invoice");
  const json_t* lines = json_object_get(invoice.get(), "Line");
  ASSERT_EQ(json_array_size(lines), 3u) << "two lines and the subtotal";
  EXPECT_TRUE(json_is_number(json_object_get(json_array_get(lines, 0), "Amount")));
  EXPECT_TRUE(json_is_integer(
      json_object_get(json_object_get(json_array_get(lines, 0), "SalesItemLineDetail"), "Qty")));
  EXPECT_DOUBLE_EQ(json_number_value(json_object_get(invoice.get(), "TotalAmt")), 125.5);
  EXPECT_DOUBLE_EQ(json_number_value(json_object_get(invoice.get(), "Balance")), 125.5);
  EXPECT_EQ(str(json_object_get(invoice.get(), "CustomerRef"), "name"), "Bill Windsor");
  EXPECT_EQ(str(json_array_get(lines, 2), "DetailType"), "SubTotalLineDetail");
}

TEST_F(EntityTest, FullUpdateReplacesSparseUpdateMergesStaleTokenRefused) {
  JsonPtr created = entity(api_post("customer", R"({"DisplayName":"Jack Moe","Notes":"keep?",
      "PrimaryEmailAddr":{"Address":"jack@example.com"}})"),
                           "Customer");
  std::string id = str(created.get(), "Id");

  JsonPtr full =
      entity(api_post("customer", R"({"Id":")" + id + R"(","SyncToken":"0","DisplayName":"Jack Moe",
      "PrimaryPhone":{"FreeFormNumber":"(415) 444-1234"}})"),
             "Customer");
  EXPECT_EQ(str(full.get(), "SyncToken"), "1");
  EXPECT_EQ(json_object_get(full.get(), "PrimaryEmailAddr"), nullptr) << "a full update replaces the object";
  EXPECT_EQ(str(json_object_get(full.get(), "MetaData"), "CreateTime"),
            str(json_object_get(created.get(), "MetaData"), "CreateTime"));

  JsonPtr sparse = entity(
      api_post("customer", R"({"Id":")" + id + R"(","SyncToken":"1","sparse":true,"Notes":"sparse note"})"),
      "Customer");
  EXPECT_EQ(str(sparse.get(), "SyncToken"), "2");
  EXPECT_EQ(str(sparse.get(), "Notes"), "sparse note");
  EXPECT_EQ(str(json_object_get(sparse.get(), "PrimaryPhone"), "FreeFormNumber"), "(415) 444-1234")
      << "a sparse update keeps what it does not name";

  EXPECT_EQ(
      fault_code(api_post("customer", R"({"Id":")" + id + R"(","SyncToken":"1","sparse":true,"Notes":"x"})")),
      "5010");
  EXPECT_EQ(fault_code(api_post("customer", R"({"Id":"99999","SyncToken":"0","DisplayName":"Ghost"})")),
            "610");
  EXPECT_EQ(fault_code(api_post("customer", R"({"Id":"1.5","SyncToken":"0","DisplayName":"Ghost"})")),
            "2030");
}

TEST_F(EntityTest, DeleteAndVoid) {
  Answer deleted = api_post("invoice", R"({"Id":"131","SyncToken":"0"})", {{"operation", "delete"}});
  JsonPtr status = entity(deleted, "Invoice");
  EXPECT_EQ(str(status.get(), "status"), "Deleted");
  EXPECT_EQ(str(status.get(), "Id"), "131");
  EXPECT_EQ(fault_code(get(api("invoice/131"), {}, bearer())), "610");
  EXPECT_EQ(fault_code(api_post("invoice", R"({"Id":"131","SyncToken":"0"})", {{"operation", "delete"}})),
            "610");

  EXPECT_EQ(fault_code(api_post("invoice", R"({"Id":"130","SyncToken":"7"})", {{"operation", "void"}})),
            "5010");
  JsonPtr voided =
      entity(api_post("invoice", R"({"Id":"130","SyncToken":"0"})", {{"operation", "void"}}), "Invoice");
  EXPECT_EQ(json_number_value(json_object_get(voided.get(), "TotalAmt")), 0);
  EXPECT_EQ(json_number_value(json_object_get(voided.get(), "Balance")), 0);
  EXPECT_EQ(
      json_number_value(json_object_get(json_array_get(json_object_get(voided.get(), "Line"), 0), "Amount")),
      0);
  EXPECT_EQ(str(voided.get(), "PrivateNote"), "Voided");
  EXPECT_EQ(str(voided.get(), "SyncToken"), "1");

  JsonPtr payment = entity(
      api_post("payment", R"({"Id":"160","SyncToken":"0"})", {{"operation", "update"}, {"include", "void"}}),
      "Payment");
  EXPECT_EQ(json_number_value(json_object_get(payment.get(), "TotalAmt")), 0);

  struct Refusal {
    const char* resource;
    const char* body;
    httplib::Params params;
  } refusals[] = {
      {"customer",
       R"({"Id":"58","SyncToken":"0"})",
       {{"operation", "delete"}}},  // name lists are not deleted
      {"customer", R"({"Id":"58","SyncToken":"0"})", {{"operation", "void"}}},
      {"invoice", R"({"Id":"132","SyncToken":"0"})", {{"operation", "update"}, {"include", "void"}}},
      {"invoice", R"({"Id":"132","SyncToken":"0"})", {{"operation", "archive"}}},
  };
  for (const Refusal& r : refusals)
    EXPECT_EQ(fault_code(api_post(r.resource, r.body, r.params)), "500") << r.resource;
}

TEST_F(EntityTest, SendMarksTheInvoiceEmailed) {
  Answer sent =
      post(api("invoice/130/send?sendTo=test%40intuit.com"), "", "application/octet-stream", bearer());
  JsonPtr invoice = entity(sent, "Invoice");
  EXPECT_EQ(str(invoice.get(), "EmailStatus"), "EmailSent");
  EXPECT_EQ(str(json_object_get(invoice.get(), "BillEmail"), "Address"), "test@intuit.com");
  EXPECT_EQ(str(json_object_get(invoice.get(), "DeliveryInfo"), "DeliveryType"), "Email");
  EXPECT_EQ(
      fault_code(post(api("invoice/999/send?sendTo=a%40b.c"), "", "application/octet-stream", bearer())),
      "610");
}

TEST_F(EntityTest, CompanyInfoTaxServiceAndUnknownResources) {
  JsonPtr info = entity(get(api(std::string("companyinfo/") + kSandboxRealm), {}, bearer()), "CompanyInfo");
  EXPECT_EQ(str(info.get(), "CompanyName"), "Sandbox Company US 1");

  Answer tax =
      api_post("taxservice/taxcode",
               R"({"TaxCode":"Harbor","TaxRateDetails":[{"TaxRateName":"Harbor rate","RateValue":"7.5",
                            "TaxAgencyId":"1","TaxApplicableOn":"Sales"}]})");
  JsonPtr service = entity(tax, "TaxService");
  EXPECT_EQ(str(service.get(), "TaxCode"), "Harbor");
  std::string code_id = str(service.get(), "TaxCodeId");
  JsonPtr code = entity(get(api("taxcode/" + code_id), {}, bearer()), "TaxCode");
  EXPECT_EQ(str(code.get(), "Name"), "Harbor");

  EXPECT_EQ(fault_code(get(api("customer/1/5"), {}, bearer())), "500");
  EXPECT_EQ(fault_code(api_post("gizmo", "{}")), "500");
}

}  // namespace
}  // namespace emulator_test
