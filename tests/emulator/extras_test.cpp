// The rest of what the plug-in can ask for, in the service's shapes: preferences, an invoice's PDF, the
// reports, a new customer's tax defaults, and a refresh token kept for a day when so set.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/emulator/emulator_harness.h"
#include "tests/support/scratch_dir.h"

namespace emulator_test {
namespace {

class ExtrasTest : public EmulatorTest {
 protected:
  const json_t* first_error(const JsonPtr& body) {
    return json_array_get(json_object_get(json_object_get(body.get(), "Fault"), "Error"), 0);
  }
};

TEST_F(ExtrasTest, PreferencesAnswerInTheServicesShape) {
  Answer answer = get(api("preferences"), {{"minorversion", "75"}}, bearer());
  ASSERT_EQ(answer.status, 200) << answer.body;
  JsonPtr body = answer.json();
  const json_t* preferences = json_object_get(body.get(), "Preferences");
  ASSERT_TRUE(json_is_object(preferences)) << answer.body;
  EXPECT_TRUE(json_is_string(json_object_get(body.get(), "time")));
  for (const char* group : {"AccountingInfoPrefs", "ProductAndServicesPrefs", "SalesFormsPrefs",
                            "EmailMessagesPrefs", "VendorAndPurchasesPrefs", "TimeTrackingPrefs", "TaxPrefs",
                            "CurrencyPrefs", "ReportPrefs", "OtherPrefs"})
    EXPECT_TRUE(json_is_object(json_object_get(preferences, group))) << group;
  EXPECT_EQ(str(json_object_get(json_object_get(preferences, "CurrencyPrefs"), "HomeCurrency"), "value"),
            "USD");
  EXPECT_EQ(str(preferences, "Id"), "1");
  Answer xml = get(api("preferences"), {},
                   {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/xml"}});
  EXPECT_NE(xml.body.find("<Preferences domain=\"QBO\" sparse=\"false\"><Id>1</Id>"), std::string::npos)
      << xml.body;
}

TEST_F(ExtrasTest, AnInvoicesPdfIsASmallValidPdf) {
  Answer pdf = get(api("invoice/130/pdf"), {},
                   {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/pdf"}});
  ASSERT_EQ(pdf.status, 200);
  EXPECT_EQ(pdf.headers.find("Content-Type")->second, "application/pdf");
  const std::string& bytes = pdf.body;
  ASSERT_EQ(bytes.rfind("%PDF-1.4\n", 0), 0u);
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(bytes.size() - 6), "%%EOF\n");
  // The cross-reference table: startxref names it, and each entry names the offset of its object.
  size_t startxref = bytes.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  size_t xref = std::strtoul(bytes.c_str() + startxref + 10, nullptr, 10);
  ASSERT_EQ(bytes.compare(xref, 5, "xref\n"), 0);
  std::istringstream table(bytes.substr(xref + 5));
  int first = -1, count = 0;
  table >> first >> count;
  ASSERT_EQ(first, 0);
  ASSERT_EQ(count, 6);
  std::string offset, generation, kind;
  table >> offset >> generation >> kind;  // the free entry
  for (int object = 1; object < count; ++object) {
    table >> offset >> generation >> kind;
    EXPECT_EQ(kind, "n");
    std::string at = std::to_string(object) + " 0 obj\n";
    EXPECT_EQ(bytes.compare(std::stoul(offset), at.size(), at), 0) << "object " << object;
  }
  for (const char* text : {"(Invoice 1037) Tj", "(Bill to: Bill Windsor) Tj", "(Total  550.00) Tj"})
    EXPECT_NE(bytes.find(text), std::string::npos) << text;
  Answer missing = get(api("invoice/999999/pdf"), {}, bearer());
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(str(first_error(missing.json()), "code"), "610");
}

struct ReportCase {
  const char* what;
  std::string name;
  httplib::Params params;
  std::vector<std::pair<std::string, std::string>> summaries;  // Summary title, amount, in the rows
};

TEST_F(ExtrasTest, ReportsFigureFromTheCompanysTransactions) {
  const httplib::Params june_july = {{"start_date", "2025-06-01"}, {"end_date", "2025-07-31"}};
  auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> more) {
    httplib::Params params = june_july;
    params.insert(more);
    return params;
  };
  const ReportCase cases[] = {
      {"profit and loss",
       "ProfitAndLoss",
       june_july,
       {{"Total Income", "1255.00"}, {"Total Expenses", "250.00"}, {"Net Income", "1005.00"}}},
      {"on the cash basis: what was paid",
       "ProfitAndLoss",
       with({{"accounting_method", "Cash"}}),
       {{"Total Income", "100.00"}, {"Total Expenses", "0.00"}, {"Net Income", "100.00"}}},
      {"for one customer", "ProfitAndLoss", with({{"customer", "59"}}), {{"Total Income", "550.00"}}},
      {"balance sheet",
       "BalanceSheet",
       june_july,
       {{"Total Bank Accounts", "1201.00"},
        {"Total Accounts Receivable", "1155.00"},
        {"TOTAL ASSETS", "2356.00"},
        {"Total Liabilities", "250.00"},
        {"TOTAL LIABILITIES AND EQUITY", "2356.00"}}},
      {"customer balances", "CustomerBalance", {{"report_date", "2025-07-31"}}, {{"TOTAL", "1155.00"}}},
      {"customer balances, one customer",
       "CustomerBalance",
       {{"report_date", "2025-07-31"}, {"customer", "60,61"}},
       {{"TOTAL", "605.00"}}},
  };
  for (const ReportCase& c : cases) {
    Answer answer = get(api("reports/" + c.name), c.params, bearer());
    ASSERT_EQ(answer.status, 200) << c.what << ": " << answer.body;
    JsonPtr report = answer.json();
    const json_t* header = json_object_get(report.get(), "Header");
    EXPECT_EQ(str(header, "ReportName"), c.name) << c.what;
    EXPECT_EQ(str(header, "Currency"), "USD");
    EXPECT_EQ(json_array_size(json_object_get(json_object_get(report.get(), "Columns"), "Column")), 2u);
    for (const auto& summary : c.summaries) {
      std::string wanted = R"({"value":")" + summary.first + R"("},{"value":")" + summary.second + R"("})";
      EXPECT_NE(answer.body.find(wanted), std::string::npos) << c.what << ": " << wanted << "\n"
                                                             << answer.body;
    }
  }
  Answer customers = get(api("reports/CustomerBalance"), {{"report_date", "2025-07-31"}}, bearer());
  EXPECT_NE(customers.body.find(
                R"({"ColData":[{"value":"Bill Windsor","id":"59"},{"value":"550.00"}],"type":"Data"})"),
            std::string::npos)
      << customers.body;

  Answer today = get(api("reports/ProfitAndLoss"), {{"date_macro", "Today"}}, bearer());
  JsonPtr today_report = today.json();
  const json_t* header = json_object_get(today_report.get(), "Header");
  EXPECT_EQ(str(header, "DateMacro"), "today");
  EXPECT_EQ(str(header, "StartPeriod"), str(header, "EndPeriod"));
  EXPECT_EQ(str(header, "StartPeriod").size(), 10u);

  Answer xml = get(api("reports/ProfitAndLoss"), june_july,
                   {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/xml"}});
  for (const char* text : {"<Report xmlns=\"http://schema.intuit.com/finance/v3\"><Header><Time>",
                           "<Row type=\"Section\" group=\"Income\"><Header><ColData value=\"Income\"/>",
                           "<ColData value=\"Services\" id=\"1\"/><ColData value=\"1255.00\"/>"})
    EXPECT_NE(xml.body.find(text), std::string::npos) << text << "\n" << xml.body;

  struct Refusal {
    httplib::Params params;
    const char* detail;
  } refusals[] = {
      {{{"start_date", "2025-13-01"}}, "Property Name:start_date specified is unsupported or invalid"},
      {{{"date_macro", "Someday"}}, "Property Name:date_macro specified is unsupported or invalid"},
      {{{"accounting_method", "Barter"}},
       "Property Name:accounting_method specified is unsupported or invalid"},
      {{{"summarize_column_by", "Month"}},
       "Property Name:summarize_column_by specified is unsupported or invalid"},
  };
  for (const Refusal& r : refusals) {
    Answer refused = get(api("reports/ProfitAndLoss"), r.params, bearer());
    EXPECT_EQ(refused.status, 400) << r.detail;
    EXPECT_EQ(str(first_error(refused.json()), "Detail"), r.detail);
  }
  EXPECT_EQ(str(first_error(get(api("reports/TrialBalanceSheet"), {}, bearer()).json()), "code"), "500");
}

TEST_F(ExtrasTest, ANewCustomerWithoutTaxMembersIsTaxableAsRecorded) {
  std::ifstream in(std::string(QBO_SAMPLES_DIR) + "/customer_create_response.json");
  std::stringstream text;
  text << in.rdbuf();
  JsonPtr sample = qbo_emulator::parse_json(text.str());
  const json_t* recorded = json_object_get(sample.get(), "Customer");
  JsonPtr created = api_post("customer", R"({"DisplayName":"Doe5, Jane"})").json();
  const json_t* customer = json_object_get(created.get(), "Customer");
  const char* key;
  json_t* value;
  json_object_foreach(const_cast<json_t*>(recorded), key, value) {
    EXPECT_NE(json_object_get(customer, key), nullptr) << "missing " << key;
  }
  EXPECT_TRUE(json_is_true(json_object_get(customer, "Taxable")));
  EXPECT_TRUE(json_equal(json_object_get(customer, "DefaultTaxCodeRef"),
                         json_object_get(recorded, "DefaultTaxCodeRef")));
  JsonPtr exempt = api_post("customer", R"({"DisplayName":"Exempt Co","Taxable":false})").json();
  EXPECT_EQ(json_object_get(json_object_get(exempt.get(), "Customer"), "DefaultTaxCodeRef"), nullptr);
}

// An emulator set to keep a refresh token for a day, as the service may.
class RefreshReuseTest : public EmulatorTest {
 public:
  static void SetUpTestSuite() {
    ScratchDir dir("qbo-emulator-reuse");  // the emulator reads its configuration at start only
    std::ofstream(dir.File("config.json"))
        << R"({"sandboxClientId":"SandClient","sandboxClientSecret":"SandSecret",
                               "refreshTokenReuseSeconds":86400})";
    StartEmulator({"--config", dir.File("config.json")});
  }

 protected:
  JsonPtr refresh(const std::string& token) {
    Answer answer =
        post("/oauth2/v1/tokens/bearer", "grant_type=refresh_token&refresh_token=" + token,
             "application/x-www-form-urlencoded",
             {{"Authorization", "Basic U2FuZENsaWVudDpTYW5kU2VjcmV0"}, {"Accept", "application/json"}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
};

TEST_F(RefreshReuseTest, ARefreshTokenAnsweredWithinADayComesBackUnchanged) {
  JsonPtr issued = issue_tokens("sandbox");
  std::string refresh_token = str(issued.get(), "refresh_token");
  JsonPtr first = refresh(refresh_token);
  EXPECT_EQ(str(first.get(), "refresh_token"), refresh_token);
  EXPECT_NE(str(first.get(), "access_token"), str(issued.get(), "access_token"));
  EXPECT_EQ(
      get(api("customer/58"), {}, {{"Authorization", "Bearer " + str(first.get(), "access_token")}}).status,
      200);
  JsonPtr second = refresh(refresh_token);
  EXPECT_EQ(str(second.get(), "refresh_token"), refresh_token) << "still within the day";

  ASSERT_EQ(post("/_emulator/clock", R"({"advanceSeconds":86401})").status, 200);
  JsonPtr rotated = refresh(refresh_token);
  EXPECT_NE(str(rotated.get(), "refresh_token"), refresh_token) << "a day on, a new one";
  EXPECT_EQ(json_integer_value(json_object_get(rotated.get(), "x_refresh_token_expires_in")), 8726400);
}

}  // namespace
}  // namespace emulator_test
