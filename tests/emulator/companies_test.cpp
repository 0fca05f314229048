// More than one company per environment: seeding a new realm makes a fresh copy of the bundled customers
// and items, with its own Ids and balances, and its tokens work on its path alone.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Seeds a further sandbox realm over HTTP and tests it beside the bundled company. SetUp creates
// the realm first and asks for its tokens second. The tests then combine a path from second() or
// api() with the headers of second_bearer() or bearer(), so that data or tokens leaking from one
// company to the other would show. The reset test repeats the token request of SetUp, and its
// refusal shows that the realm is gone.
const char kSecondRealm[] = "4620816365037572";

class CompaniesTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    Answer seeded = post("/_emulator/seed",
                         std::string(R"({"environment":"sandbox","realmId":")") + kSecondRealm + "\"}");
    ASSERT_EQ(seeded.status, 200) << seeded.body;
    JsonPtr body = seeded.json();
    // A true companyCreated rules out a realm left over from earlier, whose balances would upset
    // the exact numbers in the tests.
    ASSERT_TRUE(json_is_true(json_object_get(body.get(), "companyCreated"))) << seeded.body;
    Answer tokens = post("/_emulator/tokens",
                         std::string(R"({"environment":"sandbox","realmId":")") + kSecondRealm + "\"}");
    ASSERT_EQ(tokens.status, 200) << tokens.body;
    JsonPtr set = tokens.json();
    second_token_ = str(set.get(), "access_token");
    ASSERT_EQ(str(set.get(), "realmId"), kSecondRealm);
  }
  std::string second(const std::string& resource) const {
    return std::string("/sandbox/v3/company/") + kSecondRealm + "/" + resource;
  }
  httplib::Headers second_bearer() const {
    return {{"Authorization", "Bearer " + second_token_}, {"Accept", "application/json"}};
  }
  // json_object_get merely borrows from `body`, which is released on return, so the member goes
  // out through json_ref. A status other than 200 is recorded without stopping the test.
  JsonPtr entity(const Answer& answer, const char* name) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    JsonPtr body = answer.json();
    return qbo_emulator::json_ref(json_object_get(body.get(), name));
  }
  // json_number_value takes integers and reals alike, and gives 0 when the member is absent.
  double balance(const std::string& path, const httplib::Headers& headers) {
    JsonPtr customer = entity(get(path, {}, headers), "Customer");
    return json_number_value(json_object_get(customer.get(), "Balance"));
  }

  std::string second_token_;
};

TEST_F(CompaniesTest, ANewRealmHoldsAFreshCopyOfTheBundledCustomersAndItems) {
  JsonPtr info =
      entity(get(second(std::string("companyinfo/") + kSecondRealm), {}, second_bearer()), "CompanyInfo");
  EXPECT_EQ(str(info.get(), "CompanyName"), std::string("Sandbox Company US 1 ") + kSecondRealm);
  struct Count {
    const char* query;
    long long rows;
  } counts[] = {{"select count(*) from Customer", 38},
                {"select count(*) from Item", 5},
                {"select count(*) from Invoice", 0},
                {"select count(*) from Payment", 0}};
  for (const Count& c : counts) {
    Answer answer = get(second("query"), {{"query", c.query}}, second_bearer());
    JsonPtr body = answer.json();
    // A failed query does not crash here: json_object_get passes null through and
    // json_integer_value turns it into 0, so the first row would report 0 against 38 and print the
    // body.
    EXPECT_EQ(json_integer_value(json_object_get(json_object_get(body.get(), "QueryResponse"), "totalCount")),
              c.rows)
        << c.query << ": " << answer.body;
  }
  EXPECT_EQ(balance(second("customer/59"), second_bearer()), 0)
      << "no invoices came along, so nothing is owed";
  // The same Id on the bundled path still owes 550, so making the copy did not clear the original.
  EXPECT_EQ(balance(api("customer/59"), bearer()), 550);

  // Each company keeps its own: an invoice in the copy moves the copy's balance only.
  ASSERT_EQ(post(second("invoice"), R"({"CustomerRef":{"value":"59"},"Line":[{"Amount":75,
      "DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"4"}}}]})",
                 "application/json", second_bearer())
                .status,
            200);
  // The copy goes from 0 to 75 by this one invoice line. Shared balances would put the bundled
  // customer at 625.
  EXPECT_EQ(balance(second("customer/59"), second_bearer()), 75);
  EXPECT_EQ(balance(api("customer/59"), bearer()), 550);
  JsonPtr here = entity(
      post(second("customer"), R"({"DisplayName":"Only In The Copy"})", "application/json", second_bearer()),
      "Customer");
  // The Id was handed out by the copy, so the check needs the bundled company to have no customer
  // under that number. An unknown Id answers 400, not 404.
  EXPECT_EQ(get(api("customer/" + str(here.get(), "Id")), {}, bearer()).status, 400)
      << "the bundled company does not have it";

  EXPECT_EQ(post("/_emulator/seed",
                 std::string(R"({"environment":"production","realmId":")") + kSecondRealm + "\"}")
                .status,
            400)
      << "a realm is a company of one environment";
}

TEST_F(CompaniesTest, ATokenOfOneCompanyIsRefusedOnTheOthersPath) {
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
  } cases[] = {
      {"the copy's token on the bundled company", api("customer/58"), second_bearer()},
      {"the bundled company's token on the copy", second("customer/58"), bearer()},
  };
  for (const Case& c : cases) {
    Answer answer = get(c.path, {}, c.headers);
    EXPECT_EQ(answer.status, 401) << c.what;
    // second_bearer() asks for JSON, yet the refusal is matched as XML text.
    EXPECT_NE(answer.body.find(R"(<Fault type="AuthenticationFault"><Error code="100">)"), std::string::npos)
        << c.what << ": " << answer.body;
  }
  // The copy's token works on its own path, so the 401 above comes from the pairing and not from a
  // dead token.
  EXPECT_EQ(get(second("customer/58"), {}, second_bearer()).status, 200);
}

TEST_F(CompaniesTest, ResetLeavesOnlyTheBundledCompanies) {
  // SetUp got 200 for the same token request, so the 400 below is the work of this reset.
  ASSERT_EQ(post("/_emulator/reset", "{}").status, 200);
  EXPECT_EQ(
      post("/_emulator/tokens", std::string(R"({"environment":"sandbox","realmId":")") + kSecondRealm + "\"}")
          .status,
      400);
}

}  // namespace
}  // namespace emulator_test
