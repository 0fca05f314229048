/*
 * Composes requests through ZEVAJson's public calls and compares the resulting JSON. The
 * entity-type constructor puts the write cursor on the entity object; AddRelatedRecord moves it
 * into a nested record, AddFieldWithValue writes where it stands, and RqCloseRelatedRecord steps
 * back out, so opens and closes must pair up. SGetJsonForRq then gives the entity object and
 * SGetJson the whole tree. Later tests cover refused writes, which must leave tree and cursor
 * alone, and the name tables that decide how a member is shaped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document/zeva_json.h"
#include "tests/document/json_compare.h"

namespace {

// Line is a line-item name, so its record becomes an array element, while SalesItemLineDetail
// becomes a plain member object. Two closes bring the cursor back to the invoice, so BillEmail
// lands beside Line, inside its Address wrapper.
TEST(RequestWriting, InvoiceExampleKeepsInsertionOrder) {
  ZEVAJson doc("Invoice");
  EXPECT_TRUE(doc.AddFieldWithValue("CustomerRef::value", "21"));
  EXPECT_TRUE(doc.AddRelatedRecord("Line"));
  EXPECT_TRUE(doc.AddFieldWithValue("Amount", "100"));
  EXPECT_TRUE(doc.AddFieldWithValue("DetailType", "SalesItemLineDetail"));
  EXPECT_TRUE(doc.AddRelatedRecord("SalesItemLineDetail"));
  EXPECT_TRUE(doc.AddFieldWithValue("ItemRef::value", "1"));
  EXPECT_TRUE(doc.RqCloseRelatedRecord());
  EXPECT_TRUE(doc.RqCloseRelatedRecord());
  EXPECT_TRUE(doc.AddFieldWithValue("BillEmail", "x"));
  EXPECT_EQ(doc.SGetJsonForRq(), AsDumped(R"({"CustomerRef": {"value": "21"},
      "Line": [{"Amount": "100", "DetailType": "SalesItemLineDetail",
                "SalesItemLineDetail": {"ItemRef": {"value": "1"}}}],
      "BillEmail": {"Address": "x"}})"));
  EXPECT_EQ(doc.GetStatus(), "Success");
}

TEST(RequestWriting, OneFieldOnAFreshDocument) {
  // A field string splits into parent and child at the first "::", so "P::C::D" gives P and
  // "C::D", or at "|", where a third piece is dropped and the trailing bar of "Name|" leaves a
  // plain field. Contact names get their wrapper under a parent too. SparseUpdate without a parent
  // becomes the boolean sparse, true for "1" and "y" but false for "TRUE"; under a parent it stays
  // an ordinary string.
  const struct {
    const char* field;
    const char* value;
    const char* entity;  // the entity object afterwards
  } cases[] = {
      {"DisplayName", "Acme", R"({"DisplayName": "Acme"})"},
      {"PrimaryPhone", "555-1234", R"({"PrimaryPhone": {"FreeFormNumber": "555-1234"}})"},
      {"primaryemailaddr", "a@b.c", R"({"primaryemailaddr": {"Address": "a@b.c"}})"},
      {"Fax", "1", R"({"Fax": {"FreeFormNumber": "1"}})"},
      {"WebAddr", "http://x", R"({"WebAddr": {"URI": "http://x"}})"},
      {"CustomerMemo", "thanks", R"({"CustomerMemo": {"value": "thanks"}})"},
      {"SparseUpdate", "1", R"({"sparse": true})"},
      {"sparseupdate", "y", R"({"sparse": true})"},
      {"SparseUpdate", "TRUE", R"({"sparse": false})"},
      {"SparseUpdate", "no", R"({"sparse": false})"},
      {"Parent::SparseUpdate", "1", R"({"Parent": {"SparseUpdate": "1"}})"},
      {"TxnTaxDetail::TotalTax", "5.5", R"({"TxnTaxDetail": {"TotalTax": "5.5"}})"},
      {"Amount", "100.00", R"({"Amount": "100.00"})"},
      {"VALUE", "9", R"({"value": "9"})"},
      {"ItemRef::Value", "9", R"({"ItemRef": {"value": "9"}})"},
      {"Contact::Mobile", "7", R"({"Contact": {"Mobile": {"FreeFormNumber": "7"}}})"},
      {"P|C", "v", R"({"P": {"C": "v"}})"},
      {"P|C|ignored", "v", R"({"P": {"C": "v"}})"},
      {"P::C::D", "v", R"({"P": {"C::D": "v"}})"},
      {"Name|", "v", R"({"Name": "v"})"},
      {"Note", "", R"({"Note": ""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ZEVAJson doc("Customer");
    EXPECT_TRUE(doc.AddFieldWithValue(c.field, c.value));
    EXPECT_TRUE(JsonEquivalent(doc.SGetJsonForRq(), c.entity));
  }
}

// An existing parent or field is reused where it stands: City changes from Tucson to Mesa, Line1
// joins the same BillAddr object, and BillAddr stays ahead of GivenName although it was written to
// again later.
TEST(RequestWriting, RepeatedParentAndFieldNamesUpdateInPlace) {
  ZEVAJson doc("Customer");
  EXPECT_TRUE(doc.AddFieldWithValue("BillAddr::City", "Tucson"));
  EXPECT_TRUE(doc.AddFieldWithValue("GivenName", "Ann"));
  EXPECT_TRUE(doc.AddFieldWithValue("BillAddr::City", "Mesa"));
  EXPECT_TRUE(doc.AddFieldWithValue("BillAddr::Line1", "1 Main"));
  EXPECT_TRUE(doc.AddFieldWithValue("GivenName", "Bea"));
  EXPECT_EQ(doc.SGetJsonForRq(),
            AsDumped(R"({"BillAddr": {"City": "Mesa", "Line1": "1 Main"}, "GivenName": "Bea"})"));
}

TEST(RequestWriting, RelatedRecords) {
  ZEVAJson doc("Invoice");
  EXPECT_TRUE(doc.RqCloseRelatedRecord());  // harmless at the top
  EXPECT_TRUE(doc.AddRelatedRecord("Line"));
  EXPECT_TRUE(doc.AddFieldWithValue("Amount", "1"));
  EXPECT_TRUE(doc.RqCloseRelatedRecord());
  // Opening a line-item name again appends a second element to the array and leaves the first,
  // with Amount 1, as it was.
  EXPECT_TRUE(doc.AddRelatedRecord("Line"));
  EXPECT_TRUE(doc.AddFieldWithValue("Amount", "2"));
  EXPECT_TRUE(doc.RqCloseRelatedRecord());
  EXPECT_TRUE(doc.AddRelatedRecord("ShipAddr"));
  EXPECT_TRUE(doc.AddFieldWithValue("City", "A"));
  EXPECT_TRUE(doc.RqCloseRelatedRecord());
  // ShipAddr is no line-item name, so opening it again replaces the old object: City is gone from
  // the expected text.
  EXPECT_TRUE(doc.AddRelatedRecord("ShipAddr"));
  EXPECT_TRUE(doc.AddFieldWithValue("Line1", "B"));
  EXPECT_TRUE(doc.RqCloseRelatedRecord());
  // One close more than there are open records; the cursor must stay on the invoice, where
  // DocNumber lands next.
  EXPECT_TRUE(doc.RqCloseRelatedRecord());
  EXPECT_TRUE(doc.AddFieldWithValue("DocNumber", "9"));
  EXPECT_EQ(doc.SGetJson(), AsDumped(R"({"Invoice": {"Line": [{"Amount": "1"}, {"Amount": "2"}],
      "ShipAddr": {"Line1": "B"}, "DocNumber": "9"}})"));
}

// Each case prepares a request, then makes one call that must fail without changing the tree or the
// write cursor (checked by writing "After" afterwards, which must land in the entity object).
TEST(RequestWriting, FailuresStoreNothingAndKeepTheCursor) {
  // The rows cover a name already held by a member of the wrong kind, text that is not UTF-8,
  // which Jansson refuses as a string or key, and an empty field name. In the "P::Fax" row the
  // unchanged tree also means that no empty P is left behind.
  const struct {
    const char* name;
    std::function<void(ZEVAJson&)> prepare;
    std::function<bool(ZEVAJson&)> call;
    const char* status;
  } cases[] = {
      {"line item over a member object", [](ZEVAJson& d) { d.AddFieldWithValue("Line::Amount", "1"); },
       [](ZEVAJson& d) { return d.AddRelatedRecord("Line"); },
       "Related record cannot be added: the existing member of that name is not an array."},
      {"line item over a plain field", [](ZEVAJson& d) { d.AddFieldWithValue("LinkedTxn", "1"); },
       [](ZEVAJson& d) { return d.AddRelatedRecord("LinkedTxn"); },
       "Related record cannot be added: the existing member of that name is not an array."},
      {"child under a plain field", [](ZEVAJson& d) { d.AddFieldWithValue("Memo", "1"); },
       [](ZEVAJson& d) { return d.AddFieldWithValue("Memo::value", "2"); },
       "Field cannot be added: the parent member is not an object."},
      {"child under a line-item array",
       [](ZEVAJson& d) {
         d.AddRelatedRecord("Line");
         d.RqCloseRelatedRecord();
       },
       [](ZEVAJson& d) { return d.AddFieldWithValue("Line::Amount", "2"); },
       "Field cannot be added: the parent member is not an object."},
      {"value that is not UTF-8", [](ZEVAJson&) {},
       [](ZEVAJson& d) { return d.AddFieldWithValue("Name", "\xc3\x28"); },
       "Unhandled exception in RqAddFieldWithValue."},
      {"wrapped value that is not UTF-8", [](ZEVAJson&) {},
       [](ZEVAJson& d) { return d.AddFieldWithValue("P::Fax", "\xff"); },
       "Unhandled exception in RqAddFieldWithValue."},
      {"related name that is not UTF-8", [](ZEVAJson&) {},
       [](ZEVAJson& d) { return d.AddRelatedRecord("\xff"); }, "Unhandled exception in RqAddRelatedRecord."},
      {"empty field name", [](ZEVAJson&) {}, [](ZEVAJson& d) { return d.AddFieldWithValue("", "1"); },
       "Unhandled exception in RqAddFieldWithValue."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZEVAJson doc("Invoice");
    c.prepare(doc);
    const std::string before = doc.SGetJson();
    EXPECT_FALSE(c.call(doc));
    EXPECT_EQ(doc.GetStatus(), c.status);
    EXPECT_EQ(doc.SGetJson(), before);
    ASSERT_TRUE(doc.AddFieldWithValue("After", "x"));
    // The parsed tree owns the string being compared, so it is released afterwards. Had After
    // landed in a nested record, the lookup would give null, which EXPECT_STREQ reports as an
    // ordinary failure.
    json_t* entity = json_loads(doc.SGetJsonForRq().c_str(), 0, nullptr);
    EXPECT_STREQ(json_string_value(json_object_get(entity, "After")), "x");
    json_decref(entity);
  }
}

TEST(RequestWriting, DocumentWithoutWriteCursorRefusesEveryWrite) {
  const char* const texts[] = {nullptr, R"({"Invoice": {"Id": "1"}})"};
  for (const char* text : texts) {
    ZEVAJson doc;
    if (text != nullptr) {
      ASSERT_TRUE(doc.LoadJSONIntoDoc(text));
    }
    const std::string before = doc.SGetJson();
    EXPECT_FALSE(doc.AddFieldWithValue("Amount", "1"));
    EXPECT_FALSE(doc.AddRelatedRecord("Line"));
    EXPECT_FALSE(doc.RqCloseRelatedRecord());
    // This is the text left by the last call, the close, which fails here but succeeds on a
    // composed document with nothing open.
    EXPECT_EQ(doc.GetStatus(), "No request record is open for writing.");
    EXPECT_EQ(doc.SGetJson(), before);
  }
}

// Contact names ignore case but must match whole, so PrimaryPhone2 is refused; line-item names are
// exact, so "line" is refused as well.
TEST(RequestWriting, NameTables) {
  for (const char* name : {"PRIMARYPHONE", "AlternatePhone", "mobile", "Fax", "PrimaryEmailAddr", "BillEmail",
                           "WebAddr", "CustomerMemo"}) {
    EXPECT_TRUE(HasAlternateValueName(name)) << name;
  }
  for (const char* name : {"Phone", "PrimaryPhone2", "", "Email"})
    EXPECT_FALSE(HasAlternateValueName(name)) << name;
  for (const char* name :
       {"Line", "LinkedTxn", "CustomField", "TaxLine", "BudgetDetail", "TaxRateDetail", "TaxRateDetails",
        "AttachableRef", "NameValue", "BatchItemRequest", "BatchItemResponse"}) {
    EXPECT_TRUE(IsALineItem(name)) << name;
  }
  for (const char* name : {"line", "LINE", "Lines", "BillAddr", ""}) EXPECT_FALSE(IsALineItem(name)) << name;
}

// A name without a wrapper gives an empty object, not null, and the value "5" is dropped. The
// caller must release both the wrapper and the dumped text.
TEST(RequestWriting, GetRealFieldNameReturnsANewWrapper) {
  ZEVAJson doc("Customer");
  const struct {
    const char* field;
    const char* json;
  } cases[] = {
      {"mobile", R"({"FreeFormNumber": "5"})"}, {"BILLEMAIL", R"({"Address": "5"})"}, {"DisplayName", "{}"}};
  for (const auto& c : cases) {
    json_t* wrapper = doc.GetRealFieldName(c.field, "5");
    ASSERT_NE(wrapper, nullptr);
    char* text = json_dumps(wrapper, 0);
    EXPECT_TRUE(JsonEquivalent(text, c.json)) << c.field;
    free(text);
    json_decref(wrapper);
  }
}

}  // namespace
