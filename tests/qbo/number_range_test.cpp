// Numbers out of range from answers and fields stop at their type's bound instead of wrapping.
#include "tests/qbo/client_fixture.h"

namespace {

class NumberRangeTest : public SessionTest {};

TEST_F(NumberRangeTest, TotalCountsBeyond32BitsSaturate) {
  struct Row {
    std::string total, count;
  };
  const Row rows[] = {
      {"4294967296", "2147483647"},   // 2^32: wrapped to 0
      {"99999999999", "2147483647"},  // wrapped to 1215752191
      {"1e12", "2147483647"},         // a real number
      {"2147483647", "2147483647"},  {"12", "12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.total);
    // The total is spliced in without quotes, so the answer holds a JSON number: "1e12" is sent as
    // a real, not as text.
    AddFault(R"({"status":200,"body":)" +
             QuotedJson(R"({"QueryResponse":{"totalCount":)" + row.total + "}}") + "}");
    EXPECT_EQ(Call("KVTL_SCountEntities", {"Invoice"}), row.count) << Status();
  }
}

TEST_F(NumberRangeTest, PagingValuesSaturate) {
  struct Row {
    std::string field, value, clause;
  };
  // The clauses are matched as they stand in the URL, with the space percent-encoded. The negative
  // row checks the lower bound, -2^31.
  const Row rows[] = {
      {"StartPosition", "99999999999", "STARTPOSITION%202147483647"},
      {"MaxResults", "99999999999", "MAXRESULTS%202147483647"},
      {"StartPosition", "-99999999999", "STARTPOSITION%20-2147483648"},
      {"MaxResults", "99999999999999999999999", "MAXRESULTS%202147483647"},  // beyond 64 bits too
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field + " " + row.value);
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {row.field, row.value}), "0") << Status();
    // The result is ignored because only the query string that was sent matters here.
    Call("KVTL_RqExecute");
    EXPECT_NE(LastRequest().query.find(row.clause), std::string::npos) << LastRequest().query;
  }
}

TEST_F(NumberRangeTest, AnExpiryNearThe64BitMaximumStaysInTheFuture) {
  TokenSet tokens = IssueTokens();
  // The lifetime is 7 below the largest signed 64-bit value, so adding the present time to it
  // would overflow. The tokens are the ones already issued, so the queries that follow can still
  // use them.
  const std::string answer =
      R"({"token_type":"bearer","expires_in":9223372036854775800,"refresh_token":")" + tokens.refreshToken +
      R"(","x_refresh_token_expires_in":8726400,"access_token":")" + tokens.accessToken + R"("})";
  AddFault(R"({"status":200,"body":)" + QuotedJson(answer) + "}");
  ASSERT_EQ(Call("KVTL_RefreshSession"), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  // Had the expiry wrapped into the past, a renewal would show up among the last two requests as a
  // call to the token path.
  for (const RecordedRequest& r : Requests(2)) EXPECT_EQ(r.path.find("/oauth2/"), std::string::npos);
  for (const auto& [key, value] : SessionItems(SaveSession())) {
    if (key == "expires_on") {
      // 2^63 - 1 ends in 807 and has no exact double; the nearest one is 2^63, which ends in 808.
      EXPECT_EQ(value, "9223372036854775808.000000");  // the bound, as a double
    }
  }
}

}  // namespace
