/*
 * Loads service answers into ZEVAJson and walks them with the read cursor. OpenFirstRecord must
 * come before the other cursor calls; OpenNextRecord then moves along the records, while
 * OpenFirstRelatedRecord, OpenNextRelatedRecord and RsCloseRelatedRecord enter, walk and leave
 * nested levels. GetValueForField reads from wherever the cursor stands, so the tests use field
 * values to prove its position. Stepping past the last element of an array still returns true and
 * shows in AtEndOfList instead. Batch answers are fetched by index as JSON text, without opening a
 * record first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "document/zeva_json.h"
#include "tests/document/json_compare.h"

namespace {

// The type is taken by value because loading may rewrite it, as for a count; callers here see the
// outcome through getEntityType. A failed load is reported with EXPECT, since the ASSERT macros
// cannot be used in a function that returns a value.
std::unique_ptr<ZEVAJson> Response(const std::string& text, std::string type) {
  auto doc = std::make_unique<ZEVAJson>();
  EXPECT_TRUE(doc->LoadJSONResponseIntoDoc(text, type)) << doc->GetStatus();
  return doc;
}

const char kThreeCustomers[] = R"({"QueryResponse": {"Customer": [
    {"Id": "1", "BillAddr": {"City": "A"}}, {"Id": "2"}, {"Id": "3"}], "startPosition": 1}, "time": "t"})";

// The first invoice offers each kind of related member: an array of lines, an array nested in an
// object inside the third line, an empty array and a plain object.
const char kTwoInvoices[] = R"({"QueryResponse": {"Invoice": [
    {"Id": "10", "Line": [{"Amount": 1}, {"Amount": 2}, {"Amount": 3, "Detail": {"Sub": [{"K": "a"}, {"K": "b"}]}}],
     "LinkedTxn": [], "BillAddr": {"City": "Tucson"}},
    {"Id": "11", "Line": [{"Amount": 4}]}]}})";

TEST(ResponseCursor, WalksTheRecordsOfAQuery) {
  auto doc = Response(kThreeCustomers, "Customer");
  ASSERT_TRUE(doc->OpenFirstRecord());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "1");
  for (const char* id : {"2", "3"}) {
    ASSERT_TRUE(doc->OpenNextRecord());
    EXPECT_FALSE(doc->AtEndOfList());
    EXPECT_EQ(doc->GetValueForField("Id", ""), id);
  }
  // The step past the third customer succeeds, sets the end mark and stays on that customer. A
  // loop must therefore test AtEndOfList before reading, or it would handle record 3 twice.
  ASSERT_TRUE(doc->OpenNextRecord());
  EXPECT_TRUE(doc->AtEndOfList());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "3");
  // Starting over clears the end mark, so the walk reads as new.
  ASSERT_TRUE(doc->OpenFirstRecord());
  EXPECT_FALSE(doc->AtEndOfList());
  ASSERT_TRUE(doc->OpenNextRecord());
  EXPECT_FALSE(doc->AtEndOfList());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "2");
}

TEST(ResponseCursor, WalksTheLinesOfAnInvoiceAndMovesOn) {
  auto doc = Response(kTwoInvoices, "Invoice");
  ASSERT_TRUE(doc->OpenFirstRecord());
  ASSERT_TRUE(doc->OpenFirstRelatedRecord("Line"));
  EXPECT_EQ(doc->GetValueForField("Amount", ""), "1");
  for (const char* amount : {"2", "3"}) {
    ASSERT_TRUE(doc->OpenNextRelatedRecord());
    EXPECT_FALSE(doc->AtEndOfList());
    EXPECT_EQ(doc->GetValueForField("Amount", ""), amount);
  }
  // Nested level inside the third line.
  ASSERT_TRUE(doc->OpenFirstRelatedRecord("Detail"));
  // Levels stack: Sub opens inside Detail, which is inside the third line. The two closes below
  // undo Sub and then Detail, so Amount reads 3 again and the walk over the lines can go on from
  // there.
  ASSERT_TRUE(doc->OpenFirstRelatedRecord("Sub"));
  EXPECT_EQ(doc->GetValueForField("K", ""), "a");
  ASSERT_TRUE(doc->OpenNextRelatedRecord());
  EXPECT_EQ(doc->GetValueForField("K", ""), "b");
  ASSERT_TRUE(doc->RsCloseRelatedRecord());
  ASSERT_TRUE(doc->RsCloseRelatedRecord());
  EXPECT_EQ(doc->GetValueForField("Amount", ""), "3");

  ASSERT_TRUE(doc->OpenNextRelatedRecord());
  EXPECT_TRUE(doc->AtEndOfList());
  EXPECT_EQ(doc->GetValueForField("Amount", ""), "3");
  // Closing the level also clears the end mark that the lines had set. Left standing, it would
  // make the walk over the invoices look finished after the first one.
  ASSERT_TRUE(doc->RsCloseRelatedRecord());
  EXPECT_FALSE(doc->AtEndOfList());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "10");
  ASSERT_TRUE(doc->OpenNextRecord());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "11");
  ASSERT_TRUE(doc->OpenFirstRelatedRecord("Line"));
  EXPECT_EQ(doc->GetValueForField("Amount", ""), "4");
  ASSERT_TRUE(doc->OpenNextRelatedRecord());
  EXPECT_TRUE(doc->AtEndOfList());
}

// A new top-level record must not inherit the related levels (or their index) of the previous one.
TEST(ResponseCursor, NextRecordFromInsideARelatedLevelOpensTheNextRecord) {
  auto doc = Response(kThreeCustomers, "Customer");
  ASSERT_TRUE(doc->OpenFirstRecord());
  ASSERT_TRUE(doc->OpenFirstRelatedRecord("BillAddr"));
  // BillAddr is an object, which acts as a list of one, so the first step already reaches the end.
  ASSERT_TRUE(doc->OpenNextRelatedRecord());
  EXPECT_TRUE(doc->AtEndOfList());
  // The open level is dropped and the step counts from the customer's own position, 0 to 1, giving
  // Id 2.
  ASSERT_TRUE(doc->OpenNextRecord());
  EXPECT_FALSE(doc->AtEndOfList());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "2");
  ASSERT_TRUE(doc->RsCloseRelatedRecord());  // nothing left open
  EXPECT_EQ(doc->GetValueForField("Id", ""), "2");
  ASSERT_TRUE(doc->OpenNextRecord());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "3");

  ASSERT_TRUE(doc->OpenFirstRecord());
  ASSERT_TRUE(doc->OpenFirstRelatedRecord("BillAddr"));
  // Reopening the first record drops the BillAddr level as well, so the related step below has
  // nothing to move along and fails.
  ASSERT_TRUE(doc->OpenFirstRecord());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "1");
  EXPECT_EQ(doc->OpenNextRelatedRecord(), false);
  EXPECT_EQ(doc->GetStatus(), "Unhandled exception in RsOpenNextRelatedRecord.");
}

TEST(ResponseCursor, RelatedRecordEdgeCases) {
  auto doc = Response(kTwoInvoices, "Invoice");
  ASSERT_TRUE(doc->OpenFirstRecord());
  EXPECT_TRUE(doc->RsCloseRelatedRecord());  // nothing open

  EXPECT_FALSE(doc->OpenFirstRelatedRecord("line"));  // case-sensitive
  EXPECT_EQ(doc->GetStatus(), "Related record does not exist.");

  // Opening an empty array returns true but enters no level, so reads still come from the invoice,
  // as Id 10 shows, and a following related step fails.
  ASSERT_TRUE(doc->OpenFirstRelatedRecord("LinkedTxn"));  // empty array: no level
  EXPECT_EQ(doc->GetValueForField("Id", ""), "10");
  EXPECT_FALSE(doc->OpenNextRelatedRecord());
  EXPECT_EQ(doc->GetStatus(), "Unhandled exception in RsOpenNextRelatedRecord.");

  ASSERT_TRUE(doc->OpenFirstRelatedRecord("BillAddr"));  // an object
  EXPECT_EQ(doc->GetValueForField("City", ""), "Tucson");
  ASSERT_TRUE(doc->OpenNextRelatedRecord());
  EXPECT_TRUE(doc->AtEndOfList());
  EXPECT_EQ(doc->GetValueForField("City", ""), "Tucson");
  ASSERT_TRUE(doc->RsCloseRelatedRecord());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "10");
}

// Here the document stays an object. The first open finds the invoice by its type name but leaves
// the index at 0, while each later step goes by member position: 1 is the invoice again, 2 is the
// number 7 and 3 is past the end. That last step returns true with the end mark clear, and the
// stop shows up as false from the call after it.
TEST(ResponseCursor, SingleEntityResponseWalksItsMembers) {
  auto doc = Response(R"({"time": "2024-01-01", "Invoice": {"Id": "5"}, "extra": 7})", "Invoice");
  ASSERT_TRUE(doc->OpenFirstRecord());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "5");
  ASSERT_TRUE(doc->OpenNextRecord());  // the member at position 1: the invoice again
  EXPECT_EQ(doc->GetValueForField("Id", ""), "5");
  ASSERT_TRUE(doc->OpenNextRecord());  // position 2: a number, no fields
  EXPECT_FALSE(doc->AtEndOfList());
  EXPECT_EQ(doc->GetValueForField("Id", ""), "");
  ASSERT_TRUE(doc->OpenNextRecord());  // past the last member: nothing open
  EXPECT_FALSE(doc->AtEndOfList());
  EXPECT_FALSE(doc->OpenNextRecord());
  EXPECT_EQ(doc->GetStatus(), "Document not loaded or no record opened");
}

// Opening a count succeeds although there is no record to stand on. The total is read from the
// document itself, whereas a field read needs an open record and gives the error text.
TEST(ResponseCursor, CountDocumentOpensWithoutARecord) {
  auto doc = Response(R"({"QueryResponse": {"totalCount": 42}})", "Customer");
  EXPECT_EQ(doc->getEntityType(), "QueryResponse");
  ASSERT_TRUE(doc->OpenFirstRecord());
  EXPECT_EQ(doc->GetTotalCountFromResponse(), 42);
  EXPECT_EQ(doc->GetValueForField("totalCount", ""), "!!ERROR!!");
  EXPECT_EQ(doc->GetStatus(),
            "Document not opened; call KVTL_RsOpenFirstRecord to open the first entity first.");
}

// An empty array and an empty object differ: OpenFirstRecord accepts "[]" with nothing opened, so
// the failure comes at the next step, but it refuses "{}" at once.
TEST(ResponseCursor, FailureStatuses) {
  const struct {
    const char* name;
    const char* json;  // null: nothing loaded
    bool openFirst;
    bool (*call)(ZEVAJson&);
    const char* status;
  } cases[] = {
      {"first, no document", nullptr, false, [](ZEVAJson& d) { return d.OpenFirstRecord(); },
       "Document not loaded"},
      {"first, empty object", "{}", false, [](ZEVAJson& d) { return d.OpenFirstRecord(); },
       "Error loading first record in the document. Check the response JSON and try again."},
      {"next, no document", nullptr, false, [](ZEVAJson& d) { return d.OpenNextRecord(); },
       "Document not loaded or no record opened"},
      {"next, nothing opened", R"([{"a": 1}])", false, [](ZEVAJson& d) { return d.OpenNextRecord(); },
       "Document not loaded or no record opened"},
      {"next, empty array opened", "[]", true, [](ZEVAJson& d) { return d.OpenNextRecord(); },
       "Document not loaded or no record opened"},
      {"first related, no document", nullptr, false,
       [](ZEVAJson& d) { return d.OpenFirstRelatedRecord("Line"); },
       "Document not loaded or no record opened"},
      {"first related, missing", R"([{"a": 1}])", true,
       [](ZEVAJson& d) { return d.OpenFirstRelatedRecord("Line"); }, "Related record does not exist."},
      {"first related, record is a string", R"(["s"])", true,
       [](ZEVAJson& d) { return d.OpenFirstRelatedRecord("Line"); }, "Related record does not exist."},
      {"next related, no document", nullptr, false, [](ZEVAJson& d) { return d.OpenNextRelatedRecord(); },
       "Document not loaded or no record opened"},
      {"next related, no level", R"([{"a": 1}])", true, [](ZEVAJson& d) { return d.OpenNextRelatedRecord(); },
       "Unhandled exception in RsOpenNextRelatedRecord."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZEVAJson doc;
    if (c.json != nullptr) {
      ASSERT_TRUE(doc.LoadJSONIntoDoc(c.json));
    }
    if (c.openFirst) {
      ASSERT_TRUE(doc.OpenFirstRecord());
    }
    EXPECT_FALSE(c.call(doc));
    EXPECT_EQ(doc.GetStatus(), c.status);
  }
}

// Batch indexes start at 0, so 1 fetches bid2, and with three items both 3 and -1 are out of
// range. That gives an empty string and leaves the status at Success; the error text is kept for a
// document with no tree or an empty object.
TEST(ResponseCursor, BatchRecords) {
  const char batch[] = R"({"BatchItemResponse": [{"Vendor": {"Id": "71"}, "bId": "bid1"},
      {"Fault": {"type": "ValidationFault"}, "bId": "bid2"}, {"bId": "bid3"}]})";
  auto doc = Response(batch, "BatchItemResponse");
  EXPECT_TRUE(JsonEquivalent(doc->OpenFirstBatchRecord(), R"({"Vendor": {"Id": "71"}, "bId": "bid1"})"));
  EXPECT_TRUE(
      JsonEquivalent(doc->OpenNthBatchRecord(1), R"({"Fault": {"type": "ValidationFault"}, "bId": "bid2"})"));
  EXPECT_EQ(doc->OpenNthBatchRecord(3), "");
  EXPECT_EQ(doc->OpenNthBatchRecord(-1), "");
  EXPECT_EQ(doc->GetStatus(), "Success");

  // The same text loaded under another entity type yields nothing, so the batch lookup depends on
  // the type given at loading.
  auto wrongType = Response(batch, "Other");
  EXPECT_EQ(wrongType->OpenFirstBatchRecord(), "");

  ZEVAJson array;
  ASSERT_TRUE(array.LoadJSONIntoDoc(R"([{"a": 1}])"));
  EXPECT_EQ(array.OpenFirstBatchRecord(), "");

  ZEVAJson none;
  EXPECT_EQ(none.OpenFirstBatchRecord(), "!!ERROR!!");
  EXPECT_EQ(none.GetStatus(), "Document not loaded.");
  EXPECT_EQ(none.OpenNthBatchRecord(0), "!!ERROR!!");

  ZEVAJson empty;
  ASSERT_TRUE(empty.LoadJSONIntoDoc("{}"));
  EXPECT_EQ(empty.OpenNthBatchRecord(2), "!!ERROR!!");
  EXPECT_EQ(empty.GetStatus(),
            "Error loading first record in the document. Check the response JSON and try again.");
}

}  // namespace
