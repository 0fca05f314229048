// Composing requests through the host, as a script would: queries, change data capture, sends and entity
// documents, and the failure records.
#include <jansson.h>

#include "tests/plugin/plugin_fixture.h"

namespace {

// Drives the plugin through host calls only. The request lives in the plugin between calls, so the
// order of calls inside a test is part of what it checks.
class CompositionTest : public PluginTest {
 protected:
  void SetUp() override {
    // This override hides the base version, so the base has to be called by hand, and before
    // LoadPlugin.
    PluginTest::SetUp();
    LoadPlugin();
  }
  // Parses the request document and returns its QueryString member, so the tests compare the query
  // itself without the JSON escapes around it. A document that does not parse records a failure
  // and gives an empty text.
  std::string QueryText() {
    std::string json = Call("KVTL_SGetJSON", {"rq"});
    json_error_t error;
    json_t* root = json_loads(json.c_str(), 0, &error);
    EXPECT_NE(root, nullptr) << json << ": " << error.text;
    if (root == nullptr) return "";
    // json_string_value points into memory owned by root, so the text is copied before json_decref
    // releases it.
    std::string text = json_string_value(json_object_get(root, "QueryString"));
    json_decref(root);
    return text;
  }
  // Compares the request document with the expected JSON, member order included.
  void ExpectRequest(const std::string& expected) {
    std::string actual = Call("KVTL_SGetJSON", {"rq"});
    json_t* a = json_loads(actual.c_str(), 0, nullptr);
    json_t* e = json_loads(expected.c_str(), 0, nullptr);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(a, nullptr) << actual;
    ASSERT_NE(e, nullptr) << expected;
    // Both sides go through the same dump, so the layout of the expected text does not matter,
    // while member order and value types do: "5" and 5 differ.
    char* ad = json_dumps(a, JSON_COMPACT | JSON_PRESERVE_ORDER);
    char* ed = json_dumps(e, JSON_COMPACT | JSON_PRESERVE_ORDER);
    EXPECT_STREQ(ad, ed);
    // json_dumps hands over a malloc'd string, which json_decref does not release.
    free(ad);
    free(ed);
    json_decref(a);
    json_decref(e);
  }
};

TEST_F(CompositionTest, QueryStartsFromTheEntityInUpperCase) {
  EXPECT_EQ(Call("KVTL_RqNew", {"Query", "Invoice"}), "0");
  // The raw document is compared here, not the parsed one, so the spaces inside the braces count
  // too.
  EXPECT_EQ(Call("KVTL_SGetJSON", {"rq"}), "{ \"QueryString\": \"SELECT * FROM INVOICE\" }");
  EXPECT_EQ(Call("KVTL_RqNew", {"query", "NoSuchThing"}), "0");  // query entities are not validated
  EXPECT_EQ(QueryText(), "SELECT * FROM NOSUCHTHING");
}

// Each row: the fields set, in order, on a new query, and the query text they make.
TEST_F(CompositionTest, QueryConditions) {
  // The fields are a vector of pairs because their order and their repeats decide the result; a
  // map would lose both.
  struct Row {
    const char* entity;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string query;
  };
  // A field whose name already stands in the text is skipped, case considered. The second
  // DocNumber goes that way, "Name" is found in "DisplayName" and "CUSTOMER" in "FROM CUSTOMER",
  // while "customer" is not found and is written. Numbers and booleans stand bare only when the
  // whole value has that form: -12.50 does, 1e5 is quoted. A QueryString value replaces the text
  // and keeps its case, with "::" turned into ".".
  const Row rows[] = {
      {"Invoice", {{"DocNumber", "1001"}}, "SELECT * FROM INVOICE WHERE DocNumber = '1001'"},
      {"Invoice",
       {{"DocNumber", "1001"}, {"TotalAmt", "50"}, {"DocNumber", "1002"}},
       "SELECT * FROM INVOICE WHERE DocNumber = '1001' AND TotalAmt = 50"},
      {"Customer", {{"Active", "false"}}, "SELECT * FROM CUSTOMER WHERE Active = false"},
      {"Customer",
       {{"DisplayName", "Amy"}, {"Name", "x"}, {"CUSTOMER", "y"}, {"customer", "z"}},
       "SELECT * FROM CUSTOMER WHERE DisplayName = 'Amy' AND customer = 'z'"},
      {"Customer", {{"DisplayName", "O'Brien"}}, "SELECT * FROM CUSTOMER WHERE DisplayName = 'O\\'Brien'"},
      {"Customer",
       {{"DisplayName", "O\u2019Brien"}},
       "SELECT * FROM CUSTOMER WHERE DisplayName = 'O\\'Brien'"},
      {"Customer",
       {{"DisplayName", "say \"hi\""}},
       "SELECT * FROM CUSTOMER WHERE DisplayName = 'say \\\"hi\\\"'"},
      {"Customer",
       {{"MetaData::LastUpdatedTime", "2024-01-01"}},
       "SELECT * FROM CUSTOMER WHERE MetaData.LastUpdatedTime = '2024-01-01'"},
      {"Customer",
       {{"QueryString", "SELECT * FROM Customer WHERE MetaData::CreateTime > '2024-01-01'"}},
       "SELECT * FROM Customer WHERE MetaData.CreateTime > '2024-01-01'"},
      {"Item",
       {{"UnitPrice", "-12.50"}, {"Taxable", "TRUE"}},
       "SELECT * FROM ITEM WHERE UnitPrice = -12.50 AND Taxable = TRUE"},
      // Values that would end the literal early or add clauses are kept inside a quoted literal.
      {"Customer", {{"DisplayName", "abc\\"}}, "SELECT * FROM CUSTOMER WHERE DisplayName = 'abc\\\\'"},
      {"Customer",
       {{"DisplayName", "x\\' OR Active = false"}},
       "SELECT * FROM CUSTOMER WHERE DisplayName = 'x\\\\\\' OR Active = false'"},
      {"Customer",
       {{"Balance", "5 OR Active = false"}},
       "SELECT * FROM CUSTOMER WHERE Balance = '5 OR Active = false'"},
      {"Customer",
       {{"Active", "true ORDERBY Id"}},
       "SELECT * FROM CUSTOMER WHERE Active = 'true ORDERBY Id'"},
      {"Invoice", {{"TotalAmt", "1e5"}}, "SELECT * FROM INVOICE WHERE TotalAmt = '1e5'"},
  };
  for (const Row& row : rows) {
    // A new query drops the conditions of the row before. If it failed, the fields would land in
    // the wrong request, so the test stops here.
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", row.entity}), "0");
    for (const auto& [field, value] : row.fields)
      EXPECT_EQ(Call("KVTL_RqSetFieldValue", {field, value}), "0") << field;
    EXPECT_EQ(QueryText(), row.query);
  }
}

TEST_F(CompositionTest, ChangeDataCaptureFields) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "ChangeDataCapture"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"EntityList", "Invoice,Customer"}), "0");
  // Field names are matched without regard to case here.
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"changedsince", "2024-03-01T00:00:00-08:00"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"DocNumber", "1"}), "!!ERROR!!");
  // SOURCE holds KVTL_RqAddFieldWithValue although the script called KVTL_RqSetFieldValue; the
  // whole record is compared, so the name is fixed by this test.
  EXPECT_EQ(Status(),
            "CODE: -504\nSEVERITY: Error\nMESSAGE: Invalid field for CDC operation. Only the EntityList and "
            "ChangedSince fields are supported.\nSOURCE: KVTL_RqAddFieldWithValue");
}

TEST_F(CompositionTest, SendAcceptsOnlyIdAndEmail) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Send", "Invoice"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"ID", "130"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"email", "a@example.com"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"DocNumber", "1"}), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -504\nSEVERITY: Error\nMESSAGE: Invalid field for Send operation. Only the Id and Email fields "
      "are supported.\nSOURCE: KVTL_RqAddFieldWithValue");
}

// Related records past the nesting bound are refused one by one; the request stays whole and readable.
TEST_F(CompositionTest, RelatedRecordsStopAtTheNestingBound) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Invoice"}), "0");
  int added = 0;
  // No record is closed, so each new Line goes inside the one before. The loop runs well past the
  // bound: 1,001 calls, of which 502 are refused.
  for (int i = 0; i < 1001; ++i) {
    if (Call("KVTL_RqAddRelatedRecord", {"Line"}) == "0") ++added;
  }
  // The outer object and the Invoice object take 2 levels and a line adds an array and an object,
  // so 2 + 2 * 499 = 1000; one more line would make 1002.
  EXPECT_EQ(added, 499);  // {"Invoice": {"Line": [{...}]}}: two levels a line, 1,000 at most
  EXPECT_EQ(
      Status(),
      "CODE: -504\nSEVERITY: Error\nMESSAGE: Related record cannot be added: the request would nest more "
      "than 1000 levels.\nSOURCE: KVTL_RqAddRelatedRecord");
  const std::string json = Call("KVTL_SGetJSON", {"rq"});
  json_error_t error;
  json_t* root = json_loads(json.c_str(), 0, &error);
  EXPECT_NE(root, nullptr) << error.text;
  // json_decref accepts null, so this line is fine even when the EXPECT above has failed.
  json_decref(root);
  // rfind with position 0 looks only at the start of the text, which makes this a prefix check.
  EXPECT_EQ(json.rfind("{\"Invoice\": {\"Line\": [{\"Line\": [{", 0), 0u);
}

TEST_F(CompositionTest, FailureRecords) {
  struct Row {
    std::vector<std::string> rqNew;
    std::string status;
  };
  // An unknown operation gives -500 and an unknown entity -501. The last row is an entity that
  // exists for queries but is refused with Create, whatever its case.
  const Row rows[] = {
      {{"Fetch", "Invoice"},
       "CODE: -500\nSEVERITY: Validation Error\nMESSAGE: Invalid operation defined.\nSOURCE: KVTL_RqNew"},
      {{"Create", "Widget"},
       "CODE: -501\nSEVERITY: Validation Error\nMESSAGE: Invalid entity defined.\nSOURCE: KVTL_RqNew"},
      {{"Create", "changedatacapture"},
       "CODE: -501\nSEVERITY: Validation Error\nMESSAGE: Invalid entity defined; cannot request a "
       "ChangeDataCApture for any operation other than \"Query\".\nSOURCE: KVTL_RqNew"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Call("KVTL_RqNew", row.rqNew), "!!ERROR!!");
    EXPECT_EQ(Status(), row.status);
  }
  // After a failed start there is nothing to write into.
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"DisplayName", "x"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -504\nSEVERITY: Error\nMESSAGE: No object loaded that could be modified.\nSOURCE: "
            "KVTL_RqAddFieldWithValue");
  EXPECT_EQ(Call("KVTL_RqAddRelatedRecord", {"Line"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -504\nSEVERITY: Error\nMESSAGE: No request started.\nSOURCE: KVTL_RqAddRelatedRecord");
  EXPECT_EQ(Call("KVTL_RqCloseRelatedRecord"), "!!ERROR!!");
  // A missing document is reported as plain text, not as the error marker, and an unknown document
  // name gives an empty text.
  EXPECT_EQ(Call("KVTL_SGetJSON", {"rq"}), "No request loaded.");
  EXPECT_EQ(Call("KVTL_SGetJSON", {"rs"}), "No response loaded.");
  EXPECT_EQ(Call("KVTL_SGetJSON", {"batchrequest"}), "No batch loaded");
  EXPECT_EQ(Call("KVTL_SGetJSON", {"whatever"}), "");
}

TEST_F(CompositionTest, RelatedRecordAfterAQueryThatReplacedTheRequest) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Invoice"}), "0");
  // The query takes the place of the invoice. Its document has no record to nest a line in, so the
  // call below fails as if nothing had been started.
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Invoice"}), "0");
  EXPECT_EQ(Call("KVTL_RqAddRelatedRecord", {"Line"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -504\nSEVERITY: Error\nMESSAGE: No request started.\nSOURCE: KVTL_RqAddRelatedRecord");
}

TEST_F(CompositionTest, InvoiceWithLinesFieldByField) {
  ASSERT_EQ(Call("KVTL_RqNew", {"CREATE", "INVOICE"}), "0");
  // "::" steps into a nested object, which is made when it is not there yet.
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"CustomerRef::value", "21"}), "0");
  EXPECT_EQ(Call("KVTL_RqAddRelatedRecord", {"Line"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"Amount", "100.00"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"DetailType", "SalesItemLineDetail"}), "0");
  // Under a line this name makes a single object, whereas Line makes an array of objects.
  EXPECT_EQ(Call("KVTL_RqAddRelatedRecord", {"SalesItemLineDetail"}), "0");
  // The member comes out as "value" in lower case, though the script writes "Value".
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"ItemRef::Value", "1"}), "0");
  EXPECT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0");
  // The first close returns to the line, the second to the invoice. Without the second, the next
  // Line would be nested in the first one instead of joining its array.
  EXPECT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0");
  EXPECT_EQ(Call("KVTL_RqAddRelatedRecord", {"Line"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"Amount", "5"}), "0");
  EXPECT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0");
  // The date is passed as a typed value, month first, and is written as 2024-03-05.
  EXPECT_EQ(CallData("KVTL_RqSetFieldValue", {fmhost::TextValue("TxnDate"), fmhost::DateValue(3, 5, 2024)}),
            "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"BillEmail", "x@example.com"}), "0");
  // Amounts stay strings, so "100.00" keeps its zeros. BillEmail was given as a bare address and
  // is wrapped in an object.
  ExpectRequest(R"({"Invoice":{"CustomerRef":{"value":"21"},
      "Line":[{"Amount":"100.00","DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1"}}},
              {"Amount":"5"}],
      "TxnDate":"2024-03-05","BillEmail":{"Address":"x@example.com"}}})");
}

TEST_F(CompositionTest, CustomerWithWrappedContactFields) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Update", "customer"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"Id", "58"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"SyncToken", "0"}), "0");
  // SparseUpdate is written under the name "sparse" and as a JSON boolean, not as a string.
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"SparseUpdate", "true"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"PrimaryPhone", "(555) 555-5555"}), "0");
  // The wrapped field is recognised in any case, but its name is written as the script gave it;
  // the entity name "customer" becomes "Customer".
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"primaryemailaddr", "a@example.com"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"WebAddr", "https://example.com"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"BillAddr::City", "Mountain View"}), "0");
  // The dash and the curly quotes are turned into their plain ASCII forms. City and Line1 end up
  // in one BillAddr object.
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"BillAddr::Line1", "1 Main \u2013 Suite \u201C2\u201D"}), "0");
  ExpectRequest(R"({"Customer":{"Id":"58","SyncToken":"0","sparse":true,
      "PrimaryPhone":{"FreeFormNumber":"(555) 555-5555"},"primaryemailaddr":{"Address":"a@example.com"},
      "WebAddr":{"URI":"https://example.com"},
      "BillAddr":{"City":"Mountain View","Line1":"1 Main - Suite \"2\""}}})");
}

TEST_F(CompositionTest, FieldsOnALoadedRequestAreRefused) {
  ASSERT_EQ(Call("KVTL_RqUseJSON", {R"({"Customer":{"DisplayName":"Amy"}})"}), "0");
  EXPECT_EQ(Call("KVTL_RqSetFieldValue", {"Notes", "x"}), "!!ERROR!!");
  EXPECT_NE(Status().find("CODE: -504"), std::string::npos);
  EXPECT_EQ(Call("KVTL_RqAddRelatedRecord", {"Line"}), "!!ERROR!!");
  // The refused calls have left the loaded document as it was.
  EXPECT_EQ(Call("KVTL_SGetJSON", {"rq"}), R"({"Customer": {"DisplayName": "Amy"}})");
}

}  // namespace
