// The query language against the seeded sandbox company (38 active customers of 41, ids 58 to 98).
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Sends query strings to the emulator and checks the counts, pages, order and faults that come
// back. The table tests build a query from each row and compare the answer with the row's expected
// values, while the others make a few direct checks. A JsonPtr holder stays in scope beside each
// response pointer, because that pointer looks into the parsed answer. The expected numbers come
// from the seeded data, so they hold only while no customer or invoice left by another test is in
// the company.
class QueryTest : public EmulatorTest {};

// The second test that uses this type puts a whole query in `where`, so its loop passes the text
// on without a prefix.
struct CountCase {
  const char* where;  // appended to "select count(*) from Customer"
  long long expected;
};

TEST_F(QueryTest, EachOperatorCountsTheMatchingRows) {
  // Without a condition on Active, only active rows count: 41 customers less 3 inactive gives 38.
  // An IN list counts the ids that exist, so '999' adds nothing and the answer is 2. Midnight at
  // -07:00 and 07:00Z are the same instant, so both forms must give 30.
  const CountCase cases[] = {
      {"", 38},                                // inactive rows skipped
      {" where Active IN (true, false)", 41},  // unless asked for
      {" where Active = false", 3},
      {" where DisplayName = 'amy lauenstein'", 1},  // equality ignores case
      {" where DisplayName LIKE 'A%'", 2},
      {" where DisplayName LIKE '%son%'", 1},
      {" where DisplayName LIKE 'amy lauenstein'", 1},  // no wildcard: the whole text
      {" where Id IN ('58', '59', '999')", 2},
      {" where Id > '90'", 8},  // ids compare as numbers
      {" where Id <= '60'", 3},
      {" where Id >= '60' AND Id < '62'", 2},
      {" where MetaData.LastUpdatedTime >= '2025-06-10T00:00:00-07:00'", 30},
      {" where MetaData.LastUpdatedTime >= '2025-06-10T07:00:00Z'", 30},  // instants, not text
      {" where Taxable = true", 13},
      {" where Balance < '1'", 35},  // three owe on the bundled invoices
      {" WHERE displayname = 'Nobody'", 0},
  };
  for (const CountCase& c : cases) {
    JsonPtr holder;
    const json_t* response = query_response(std::string("select count(*) from Customer") + c.where, &holder);
    EXPECT_EQ(json_integer_value(json_object_get(response, "totalCount")), c.expected) << c.where;
  }
}

TEST_F(QueryTest, TransactionsMatchReferencesAndAmounts) {
  // Amounts may be quoted or bare, and both ends of the range 550 to 555 are included. Entity and
  // property names match in any case, as `invoice`, `INVOICE` and `metadata.lastupdatedtime` show.
  const CountCase cases[] = {
      {"select count(*) from Invoice where CustomerRef = '59'", 1},
      {"select count(*) from Invoice where TotalAmt > '300.00'", 2},
      {"select count(*) from invoice where TotalAmt >= 550 AND TotalAmt <= 555", 2},
      {"SELECT COUNT(*) FROM INVOICE", 3},
      {"select count(*) from Invoice where TxnDate >= '2025-06-08' AND metadata.lastupdatedtime < "
       "'2026-01-01'",
       2},
  };
  for (const CountCase& c : cases) {
    JsonPtr holder;
    EXPECT_EQ(json_integer_value(json_object_get(query_response(c.where, &holder), "totalCount")), c.expected)
        << c.where;
  }
}

TEST_F(QueryTest, QuoteEscapesFindNamesWithApostrophes) {
  // The name is stored with plain apostrophes. The test stops here if the create fails, since the
  // query below would have nothing to find.
  ASSERT_EQ(api_post("customer", R"({"DisplayName":"O'Brien's Garden"})").status, 200);
  JsonPtr holder;
  // In a raw string the backslashes reach the query parser as written, where \' stands for an
  // apostrophe inside the quoted value instead of ending it.
  const json_t* response =
      query_response(R"(select * from Customer where DisplayName = 'O\'Brien\'s Garden')", &holder);
  ASSERT_EQ(rows(response, "Customer"), 1u);
  EXPECT_EQ(str(json_array_get(json_object_get(response, "Customer"), 0), "DisplayName"), "O'Brien's Garden");
}

// A `rows` of 0 also tells the loop to expect an empty object, and then `start_position` and
// `first_id` are not compared.
struct PageCase {
  const char* clauses;
  long long start_position;  // expected "startPosition"; 0 for the empty answer
  size_t rows;
  const char* first_id;
};

TEST_F(QueryTest, PagingAtTheEdges) {
  // Positions count active rows from 1, not ids. Ids 58 to 67 fill positions 1 to 10 and 68 is
  // skipped, so position 11 is id 69. Position 38 is the last row and 39 gives an empty answer,
  // not a fault.
  const PageCase cases[] = {
      {" STARTPOSITION 1 MAXRESULTS 10", 1, 10, "58"},
      {" STARTPOSITION 0 MAXRESULTS 10", 1, 10, "58"},  // 0 is read as 1
      {" MAXRESULTS 5 STARTPOSITION 11", 11, 5, "69"},  // either order; id 68 is inactive
      {" STARTPOSITION 38 MAXRESULTS 10", 38, 1, "98"},
      {" STARTPOSITION 39 MAXRESULTS 10", 0, 0, ""},  // past the end
      {"", 1, 38, "58"},                              // default page of 100
      {" MAXRESULTS 1000", 1, 38, "58"},
  };
  for (const PageCase& c : cases) {
    JsonPtr holder;
    const json_t* response = query_response(std::string("select * from Customer") + c.clauses, &holder);
    // json_object_size gives 0 for a null pointer, so without this check a failed query would pass
    // as an empty page.
    ASSERT_NE(response, nullptr) << c.clauses;
    if (c.rows == 0) {
      EXPECT_EQ(json_object_size(response), 0u) << c.clauses;
      continue;
    }
    EXPECT_EQ(json_integer_value(json_object_get(response, "startPosition")), c.start_position) << c.clauses;
    // The answer's maxResults is the number of rows returned, not the number asked for: position
    // 38 with MAXRESULTS 10 reports 1.
    EXPECT_EQ(json_integer_value(json_object_get(response, "maxResults")), static_cast<long long>(c.rows))
        << c.clauses;
    ASSERT_EQ(rows(response, "Customer"), c.rows) << c.clauses;
    EXPECT_EQ(str(json_array_get(json_object_get(response, "Customer"), 0), "Id"), c.first_id) << c.clauses;
  }
}

TEST_F(QueryTest, OrderByAscendingAndDescending) {
  JsonPtr holder;
  // Sorting has to come before the page is cut, so that one row is the first name of the whole
  // list. Both spellings, `ORDERBY` and `order by`, are accepted, and ascending is the default.
  const json_t* asc = query_response("select * from Customer ORDERBY DisplayName MAXRESULTS 1", &holder);
  EXPECT_EQ(str(json_array_get(json_object_get(asc, "Customer"), 0), "DisplayName"), "Amy Lauenstein");
  JsonPtr holder2;
  const json_t* desc =
      query_response("select * from Customer order by DisplayName DESC maxresults 2", &holder2);
  EXPECT_EQ(str(json_array_get(json_object_get(desc, "Customer"), 0), "DisplayName"), "Zoe Singh");
  JsonPtr holder3;
  const json_t* by_amount = query_response("select * from Invoice ORDERBY TotalAmt DESC", &holder3);
  EXPECT_EQ(str(json_array_get(json_object_get(by_amount, "Invoice"), 0), "Id"), "131");
}

struct FaultCase {
  const char* query;
  const char* code;
  const char* detail_start;
};

TEST_F(QueryTest, MalformedQueriesAnswerTheServiceFaults) {
  // Code 4000 is for text that does not fit the grammar, including the empty query, OR and !=.
  // Code 4001 is for text that parses but names an unknown entity or property, or holds a value
  // out of range. A page size of 1500 is refused, not cut to 1000, and one bad date in an IN list
  // is enough to refuse the query.
  const FaultCase cases[] = {
      {"select * from Customer where DisplayName = 'x' R", "4000",
       "QueryParserError: Encountered \" <IDENTIFIER> \"R"},
      {"select * from Customer where DisplayName = 'x' OR Id = '1'", "4000", "QueryParserError:"},
      {"select * from Customer where DisplayName = 'open", "4000", "QueryParserError:"},
      {"select * Customer", "4000", "QueryParserError:"},
      {"select * from Customer where Id != '5'", "4000", "QueryParserError:"},
      {"", "4000", "QueryParserError:"},
      {"select * from Custmoer", "4001", "QueryValidationError: invalid context declaration: Custmoer"},
      {"select * from Customer maxresults 1500", "4001",
       "QueryValidationError: value 1500 is too large. Max allowed value is 1000"},
      {"select * from Customer where Nickname = 'x'", "4001",
       "QueryValidationError: property 'Nickname' is not queryable"},
      {"select * from Invoice orderby Amount", "4001",
       "QueryValidationError: property 'Amount' is not queryable"},
      {"select DisplayName, ShoeSize from Customer", "4001",
       "QueryValidationError: property 'ShoeSize' is not queryable"},
      {"select * from Customer where MetaData.Created > '2025-06-01'", "4001",
       "QueryValidationError: property 'MetaData.Created' is not queryable"},
      {"select * from Invoice where TxnDate > '2025-13-45'", "4001",
       "QueryValidationError: '2025-13-45' is not a valid date or time for property 'TxnDate'"},
      {"select * from Invoice where MetaData.LastUpdatedTime > 'yesterday'", "4001",
       "QueryValidationError: 'yesterday' is not a valid date or time for property "
       "'MetaData.LastUpdatedTime'"},
      {"select * from Invoice where DueDate IN ('2025-07-29', '2025-02-30')", "4001",
       "QueryValidationError: '2025-02-30' is not a valid date or time for property 'DueDate'"},
  };
  for (const FaultCase& c : cases) {
    Answer answer = query(c.query);
    EXPECT_EQ(answer.status, 400) << c.query;
    JsonPtr body = answer.json();
    // The jansson getters return null when given null, so a missing level anywhere in the chain
    // ends as a null error, not a crash in the lookup.
    const json_t* error = json_array_get(json_object_get(json_object_get(body.get(), "Fault"), "Error"), 0);
    EXPECT_EQ(str(error, "code"), c.code) << c.query;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // detail begins with the expected text.
    EXPECT_EQ(str(error, "Detail").rfind(c.detail_start, 0), 0u) << c.query << "\n" << str(error, "Detail");
    EXPECT_EQ(str(json_object_get(body.get(), "Fault"), "type"), "ValidationFault");
    EXPECT_EQ(str(error, "Message"), std::string(c.code) == "4000" ? "Error parsing query" : "Invalid query");
  }
}

}  // namespace
}  // namespace emulator_test
