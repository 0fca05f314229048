// The requestid rule: a write repeated with an id already seen for the company is answered with the first
// answer and changes nothing; another company, another id, or no id is a new write.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

class RequestIdTest : public EmulatorTest {
 protected:
  size_t Customers(const std::string& name) {
    JsonPtr holder;
    return rows(query_response("select * from Customer where DisplayName = '" + name + "'", &holder),
                "Customer");
  }
  Answer CreateIn(const std::string& environment, const std::string& realm, const std::string& token,
                  const std::string& body, const std::string& requestId) {
    return post(
        "/" + environment + "/v3/company/" + realm + "/customer?minorversion=75&requestid=" + requestId, body,
        "application/json", {{"Authorization", "Bearer " + token}});
  }
};

TEST_F(RequestIdTest, ARepeatedIdGetsTheFirstAnswer) {
  JsonPtr production = issue_tokens("production");
  const std::string productionToken = str(production.get(), "access_token");
  struct Row {
    std::string name, secondEnvironment, secondRealm, secondId;
    bool sameAnswer;
  };
  const Row rows[] = {
      {"Repeat Same", "sandbox", kSandboxRealm, "id-1", true},
      {"Repeat Other Id", "sandbox", kSandboxRealm, "id-2", false},
      {"Repeat Other Company", "production", kProductionRealm, "id-1", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string body = R"({"DisplayName":")" + row.name + R"("})";
    const std::string firstId = row.name + "-id-1";
    Answer first = CreateIn("sandbox", kSandboxRealm, access_token_, body, firstId);
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string token = row.secondEnvironment == "sandbox" ? access_token_ : productionToken;
    Answer second =
        CreateIn(row.secondEnvironment, row.secondRealm, token, body, row.name + "-" + row.secondId);
    if (row.sameAnswer) {
      EXPECT_EQ(second.status, 200);
      EXPECT_EQ(second.body, first.body);
    } else if (row.secondEnvironment == "sandbox") {
      EXPECT_EQ(second.status, 400) << "a second create of the same name is refused: " << second.body;
    } else {
      EXPECT_EQ(second.status, 200) << second.body;
    }
    EXPECT_EQ(Customers(row.name), 1u);
  }
  // A refused write keeps its refusal for the id; without an id every write is new.
  const std::string bad = R"({"Notes":"no name"})";
  Answer refused = CreateIn("sandbox", kSandboxRealm, access_token_, bad, "bad-id");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(CreateIn("sandbox", kSandboxRealm, access_token_, bad, "bad-id").body, refused.body);
  EXPECT_EQ(api_post("customer", R"({"DisplayName":"No Id"})").status, 200);
  EXPECT_EQ(api_post("customer", R"({"DisplayName":"No Id"})").status, 400);
}

}  // namespace
}  // namespace emulator_test
