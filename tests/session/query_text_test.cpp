// The query text as a function of its parts: what the builder writes, skips and pages.
#include "session/query_text.h"

#include <gtest/gtest.h>

namespace {

QueryCondition Condition(const std::string& field, const std::string& value,
                         QueryValueType type = QueryValueType::kString, const std::string& op = "=") {
  QueryCondition c;
  c.field = field;
  c.value = value;
  c.type = type;
  c.op = op;
  return c;
}

TEST(QueryTextTest, BuildsConditionsOrderAndPage) {
  struct Row {
    QueryParts parts;
    std::string text;
    size_t written;
  };
  const Row rows[] = {
      {{"invoice", {}, {}, 0, 500}, "SELECT * FROM INVOICE STARTPOSITION 0 MAXRESULTS 500", 0},
      {{"Customer",
        {Condition("DisplayName", "O'Brien"), Condition("Balance", "-1.5", QueryValueType::kReal, ">=")},
        {},
        1,
        10},
       "SELECT * FROM CUSTOMER WHERE DisplayName = 'O\\'Brien' AND Balance >= -1.5 STARTPOSITION 1 "
       "MAXRESULTS 10",
       2},
      // A field already named anywhere in the text is skipped: "Name" stands in "DisplayName".
      {{"Customer", {Condition("DisplayName", "a"), Condition("Name", "b")}, {}, 0, 500},
       "SELECT * FROM CUSTOMER WHERE DisplayName = 'a' STARTPOSITION 0 MAXRESULTS 500",
       1},
      // Values that do not fit their type are quoted; "::" becomes ".".
      {{"Item",
        {Condition("Taxable", "yes", QueryValueType::kBoolean),
         Condition("MetaData::Qty", "1e5", QueryValueType::kReal)},
        {{"Name", false}, {"MetaData::LastUpdatedTime", true}},
        0,
        500},
       "SELECT * FROM ITEM WHERE Taxable = 'yes' AND MetaData.Qty = '1e5' ORDERBY Name, "
       "MetaData.LastUpdatedTime "
       "DESC STARTPOSITION 0 MAXRESULTS 500",
       2},
      // A page word already in the text, even inside a literal, keeps its clause from being written.
      {{"Customer", {Condition("Notes", "maxresults")}, {}, 3, 7},
       "SELECT * FROM CUSTOMER WHERE Notes = 'maxresults' STARTPOSITION 3",
       1},
  };
  for (const Row& row : rows) {
    BuiltQuery built = BuildQueryText(row.parts);
    EXPECT_EQ(built.text, row.text);
    EXPECT_EQ(built.written.size(), row.written) << row.text;
  }
}

TEST(QueryTextTest, ConditionsAddedToAScriptsOwnText) {
  std::string out;
  EXPECT_EQ(AddQueryCondition("SELECT * FROM Invoice", Condition("DocNumber", "1"), &out),
            ConditionPlacement::kStartsWhere);
  EXPECT_EQ(out, "SELECT * FROM Invoice WHERE DocNumber = '1'");
  EXPECT_EQ(AddQueryCondition(out, Condition("TotalAmt", "5", QueryValueType::kReal), &out),
            ConditionPlacement::kAppended);
  EXPECT_EQ(out, "SELECT * FROM Invoice WHERE DocNumber = '1' AND TotalAmt = 5");
  EXPECT_EQ(AddQueryCondition(out, Condition("DocNumber", "2"), &out), ConditionPlacement::kSkipped);
  EXPECT_EQ(out, "SELECT * FROM Invoice WHERE DocNumber = '1' AND TotalAmt = 5");
  EXPECT_EQ(WithPagingClauses("select * from Invoice StartPosition 5", 0, 500),
            "select * from Invoice StartPosition 5 MAXRESULTS 500");
}

}  // namespace
