/*
 * Checks how field reads turn JSON values into text. The document tests load a text or build a
 * request, open a record and compare what GetValueForField returns; a read needs an open record,
 * and an open related record takes the place of the main one until it is closed. The number tests
 * call the rendering functions directly, without a document.
 */
#include <gtest/gtest.h>

#include <string>

#include "document/number_text.h"
#include "document/zeva_json.h"
#include "tests/document/json_compare.h"

namespace {

// One record with two names that differ only in case, numbers in several notations, wrapper
// objects with and without an inner value, and PrimaryPhone at two levels.
const char kCustomer[] = R"([{
  "DocNumber": "1001", "docnumber": "second", "Balance": 1234567.89, "Price": 100.50, "Qty": 3.0,
  "Tiny": 0.0000123, "Big": 123456, "Neg": -42, "Taxable": true, "Job": false, "Notes": null,
  "PrimaryPhone": {"FreeFormNumber": 5551234}, "PrimaryEmailAddr": {"Address": "a@b.c"},
  "WebAddr": {"URI": "http://x"}, "Fax": {"Other": "1"}, "Mobile": "not an object",
  "CustomerMemo": {"VALUE": "memo"},
  "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
  "BillAddr": {"City": "Tucson", "PrimaryPhone": {"FreeFormNumber": "9"}},
  "Tags": ["a", 1], "Note": "line1\nline2", "Unicode": "Gr\u00fc\u00dfe"
}])";

TEST(FieldReading, RendersEveryKindOfValue) {
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(kCustomer));
  ASSERT_TRUE(doc.OpenFirstRecord());
  // An empty parent reads from the record itself, otherwise from the named member of it. The last
  // text is split before its "e" because a hex escape takes in every hex digit that follows, and
  // "e" is one.
  const struct {
    const char* field;
    const char* parent;
    std::string text;
  } cases[] = {
      {"DocNumber", "", "1001"},
      {"docNUMBER", "", "1001"},  // first match in document order, whatever the case
      {"Balance", "", "1234567.89"},
      {"Price", "", "100.5"},
      {"Qty", "", "3"},
      {"Tiny", "", "0.0000123"},
      {"Big", "", "123456"},
      {"Neg", "", "-42"},
      {"Taxable", "", "true"},
      {"Job", "", "false"},
      {"Notes", "", ""},
      {"Missing", "", ""},
      {"PrimaryPhone", "", "5551234"},
      {"primaryemailaddr", "", "a@b.c"},
      {"WebAddr", "", "http://x"},
      {"Fax", "", ""},     // wrapper without an inner value member
      {"Mobile", "", ""},  // wrapper that is not an object
      {"CustomerMemo", "", "memo"},
      {"CurrencyRef", "", AsDumped(R"({"value": "USD", "name": "United States Dollar"})")},
      {"value", "CurrencyRef", "USD"},
      {"NAME", "currencyref", "United States Dollar"},
      {"City", "BillAddr", "Tucson"},
      {"PrimaryPhone", "BillAddr", "9"},
      {"City", "Missing", ""},
      {"x", "DocNumber", ""},  // parent that is not an object
      {"Tags", "", AsDumped(R"(["a", 1])")},
      {"Note", "", "line1\nline2"},
      {"Unicode", "",
       "Gr\xc3\xbc\xc3\x9f"
       "e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doc.GetValueForField(c.field, c.parent), c.text) << c.parent << "::" << c.field;
  }
  // Missing fields, odd wrappers and unusable parents read as empty text without counting as
  // errors.
  EXPECT_EQ(doc.GetStatus(), "Success");
}

// The same field name resolves against the record that is open: L1, L2, then the invoice's own 1
// once the related record is closed.
TEST(FieldReading, ReadsFromTheRelatedRecordWhileItIsOpen) {
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(R"({"Invoice": {"Id": "1", "Line": [{"Id": "L1"}, {"Id": "L2"}]}})"));
  ASSERT_TRUE(doc.OpenFirstRecord());
  ASSERT_TRUE(doc.OpenFirstRelatedRecord("Line"));
  EXPECT_EQ(doc.GetValueForField("id", ""), "L1");
  ASSERT_TRUE(doc.OpenNextRelatedRecord());
  EXPECT_EQ(doc.GetValueForField("ID", ""), "L2");
  ASSERT_TRUE(doc.RsCloseRelatedRecord());
  EXPECT_EQ(doc.GetValueForField("Id", ""), "1");
}

// Reads remember the members of the current record; a write that replaces a member must not leave a
// read pointing at the freed value.
TEST(FieldReading, SeesValuesReplacedByWrites) {
  ZEVAJson doc("Invoice");
  ASSERT_TRUE(doc.AddFieldWithValue("DocNumber", "1"));
  ASSERT_TRUE(doc.OpenFirstRecord());
  // This read makes the document remember the members, so the write after it could leave something
  // stale behind.
  EXPECT_EQ(doc.GetValueForField("docnumber", ""), "1");
  ASSERT_TRUE(doc.AddFieldWithValue("DocNumber", "2"));
  EXPECT_EQ(doc.GetValueForField("docnumber", ""), "2");
  ASSERT_TRUE(doc.AddRelatedRecord("BillAddr"));
  ASSERT_TRUE(doc.RqCloseRelatedRecord());
  ASSERT_TRUE(doc.AddRelatedRecord("BillAddr"));
  EXPECT_EQ(doc.GetValueForField("BillAddr", ""), "{}");
}

TEST(FieldReading, FailsWithoutADocumentOrAnOpenRecord) {
  ZEVAJson none;
  EXPECT_EQ(none.GetValueForField("Id", ""), "!!ERROR!!");
  EXPECT_EQ(none.GetStatus(), "Document not loaded");

  ZEVAJson unopened;
  ASSERT_TRUE(unopened.LoadJSONIntoDoc(R"([{"Id": "1"}])"));
  EXPECT_EQ(unopened.GetValueForField("Id", ""), "!!ERROR!!");
  EXPECT_EQ(unopened.GetStatus(),
            "Document not opened; call KVTL_RsOpenFirstRecord to open the first entity first.");

  ZEVAJson request("Invoice");  // has an entity object but no opened record
  EXPECT_EQ(request.GetValueForField("Id", ""), "!!ERROR!!");
}

// The name matches whatever its case, and Other is passed over. The result is treated as borrowed:
// only the wrapper is released, after the check.
TEST(FieldReading, GetRealFieldValueFieldFindsTheInnerValue) {
  ZEVAJson doc;
  json_t* wrapper = json_loads(R"({"Other": 1, "uri": "u", "Address": "a"})", 0, nullptr);
  EXPECT_STREQ(json_string_value(doc.GetRealFieldValueField(wrapper)), "u");
  json_t* scalar = json_string("s");
  EXPECT_EQ(doc.GetRealFieldValueField(scalar), nullptr);
  EXPECT_EQ(doc.GetRealFieldValueField(nullptr), nullptr);
  json_decref(scalar);
  json_decref(wrapper);
}

// Amounts read as text keep every digit: a reader that rounds to six significant digits turns a total of
// 12345.67 into 12345.7 and 1234567.89 into 1.23457e+06.
TEST(NumberText, RealsKeepEveryDigit) {
  // 99999999999999.99 has no exact double; the nearest is 99999999999999.984375, so its text ends
  // in 98. Large values switch to an exponent at 1e15, while 0.00001234 stays in plain notation.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1234567.89, "1234567.89"},
      {12345.67, "12345.67"},
      {100.50, "100.5"},
      {3.0, "3"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-2.5, "-2.5"},
      {999999.0, "999999"},
      {1e6, "1000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.00001234, "0.00001234"},
      {123.456789, "123.456789"},
      {99999999999999.99, "99999999999999.98"},
      {1e15, "1e+15"},
      {-1e-300, "-1e-300"},
      {1e300, "1e+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(RealText(c.value), c.text) << c.value;
  // The lowest 64-bit value is written as a subtraction because its digits without the sign do not
  // fit a long long.
  EXPECT_EQ(IntegerText(-9223372036854775807LL - 1), "-9223372036854775808");
}

}  // namespace
