// Wide objects and long arrays: loaded, looked up, walked and written back in time linear in their size.
// The sizes are those at which a path that compares every member with every other takes seconds; done in
// linear time, each case takes a few tens of milliseconds.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <cstdio>
#include <memory>
#include <string>

#include "document/zeva_json.h"
#include "tests/document/reference/zeva_json.h"

namespace {

std::string Name(const char* prefix, size_t i) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%06zu", prefix, i);
  return buffer;
}

// {"<prefix>000000": "value 0", ...}, written as the document writes JSON, so that it reads back as it is.
std::string WideObject(const char* prefix, size_t members) {
  std::string text = "{";
  for (size_t i = 0; i < members; ++i) {
    if (i > 0) text += ", ";
    text += "\"" + Name(prefix, i) + "\": \"value " + std::to_string(i) + "\"";
  }
  return text + "}";
}

TEST(WideObject, ARecordOf200000MembersLoadsAndWritesBackAsItCame) {
  const std::string record = WideObject("Field", 200000);
  const std::string text = "{\"Customer\": " + record + "}";
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(text));
  EXPECT_EQ(doc.getEntityType(), "Customer");
  EXPECT_EQ(doc.SGetJson(), text);
  ASSERT_TRUE(doc.OpenFirstRecord());
  EXPECT_EQ(doc.GetValueForField("Field000000", ""), "value 0");
  EXPECT_EQ(doc.GetValueForField("FIELD199999", ""), "value 199999");
  EXPECT_EQ(doc.GetValueForField("Customer", ""), "");
}

// Names alike in their first 8 bytes and their length once made every name fall in the same few places of
// the repeated-name check, and each be compared with nearly every other.
TEST(WideObject, NamesAlikeInTheirFirst8BytesLoad) {
  const std::string distinct = WideObject("SharedPrefix_", 160000);
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(distinct));
  EXPECT_EQ(doc.SGetJson(), distinct);

  // A repeated name among them keeps its last value at its first place, as Jansson reads it.
  std::string repeated = WideObject("SharedPrefix_", 20000);
  repeated.pop_back();
  repeated += ", \"" + Name("SharedPrefix_", 17) + "\": \"the last value\"}";
  ASSERT_TRUE(doc.LoadJSONIntoDoc(repeated));
  reference::ZEVAJson ref;
  ASSERT_TRUE(ref.LoadJSONIntoDoc(repeated));
  EXPECT_EQ(doc.SGetJson(), ref.SGetJson());
  EXPECT_NE(doc.SGetJson().find("\"SharedPrefix_000017\": \"the last value\", \"SharedPrefix_000018\""),
            std::string::npos);
}

// Each field of a wide record asked for by name, in another case than it is written: each read costs the
// same at any width. Of names equal but for case, the first in document order answers.
TEST(WideObject, EveryFieldOfAWideRecordReadsByName) {
  struct Tree {
    const char* kind;
    std::unique_ptr<ZEVAJson> doc;
    size_t fields;
  };
  Tree trees[] = {{"loaded", std::make_unique<ZEVAJson>(), 200000},
                  {"composed", std::make_unique<ZEVAJson>("Customer"), 50000}};
  std::string record = WideObject("Field", 200000);
  record.pop_back();
  ASSERT_TRUE(trees[0].doc->LoadJSONIntoDoc("{\"Customer\": " + record + ", \"FIELD000007\": \"a twin\"}}"));
  for (size_t i = 0; i < trees[1].fields; ++i) {
    ASSERT_TRUE(trees[1].doc->AddFieldWithValue(Name("Field", i), "value " + std::to_string(i)));
  }
  ASSERT_TRUE(trees[1].doc->AddFieldWithValue("FIELD000007", "a twin"));
  for (Tree& tree : trees) {
    SCOPED_TRACE(tree.kind);
    ZEVAJson& doc = *tree.doc;
    ASSERT_TRUE(doc.OpenFirstRecord());
    size_t wrong = 0;
    for (size_t i = 0; i < tree.fields; ++i) {
      if (doc.GetValueForField(Name("field", i), "") != "value " + std::to_string(i)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(doc.GetValueForField("FIELD000007", ""), "value 7");
    EXPECT_EQ(doc.GetValueForField("Field", ""), "");
  }
}

TEST(WideObject, EveryFieldOfAWideMemberObjectReadsByParentAndName) {
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(
      "{\"Customer\": {\"Id\": \"1\", \"Custom\": " + WideObject("Field", 200000) + "}}"));
  ASSERT_TRUE(doc.OpenFirstRecord());
  size_t wrong = 0;
  for (size_t i = 0; i < 200000; ++i) {
    if (doc.GetValueForField(Name("FIELD", i), "custom") != "value " + std::to_string(i)) ++wrong;
    if (i % 1000 == 0 && doc.GetValueForField("id", "") != "1") ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(doc.GetValueForField("Field", "Custom"), "");
}

// A record of 100,000 related objects and a "Line" array of 100,000 lines last: each related object opened
// by its name with the record's own fields read in between, then every line in turn.
TEST(WideObject, EveryRelatedRecordOfAWideRecordOpens) {
  std::string text = "{\"Invoice\": {";
  for (size_t i = 0; i < 100000; ++i)
    text += "\"" + Name("R", i) + "\": {\"n\": " + std::to_string(i) + "}, ";
  text += "\"Line\": [";
  for (size_t i = 0; i < 100000; ++i)
    text += (i > 0 ? ", {\"Amount\": " : "{\"Amount\": ") + std::to_string(i) + "}";
  text += "]}}";
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(text));
  ASSERT_TRUE(doc.OpenFirstRecord());
  size_t wrong = 0;
  for (size_t i = 0; i < 100000; ++i) {
    if (!doc.OpenFirstRelatedRecord(Name("R", i)) || doc.GetValueForField("N", "") != std::to_string(i))
      ++wrong;
    doc.RsCloseRelatedRecord();
    if (doc.GetValueForField("n", Name("r", 99999 - i)) != std::to_string(99999 - i)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_FALSE(doc.OpenFirstRelatedRecord("r000001"));  // related names are matched exactly
  EXPECT_EQ(doc.GetStatus(), "Related record does not exist.");

  ASSERT_TRUE(doc.OpenFirstRelatedRecord("Line"));
  size_t lines = 1;
  while (doc.OpenNextRelatedRecord() && !doc.AtEndOfList()) ++lines;
  EXPECT_EQ(lines, 100000u);
  EXPECT_EQ(doc.GetValueForField("Amount", ""), "99999");
}

TEST(WideObject, EachMemberOfAWideDocumentOpensAsARecord) {
  std::string text = "{";
  for (size_t i = 0; i < 200000; ++i)
    text += (i > 0 ? ", \"" : "\"") + Name("R", i) + "\": {\"n\": " + std::to_string(i) + "}";
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(text + "}"));
  ASSERT_TRUE(doc.OpenFirstRecord());
  size_t wrong = 0;
  for (size_t i = 1; i < 200000; ++i) {
    if (!doc.OpenNextRecord() || doc.GetValueForField("n", "") != std::to_string(i)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  ASSERT_TRUE(doc.OpenNextRecord());  // past the last member: no record
  EXPECT_FALSE(doc.OpenNextRecord());
  EXPECT_EQ(doc.GetStatus(), "Document not loaded or no record opened");
}

TEST(WideObject, EveryElementOfALongBatchAnswerOpens) {
  std::string text = "{\"BatchItemResponse\": [";
  for (size_t i = 0; i < 100000; ++i)
    text += (i > 0 ? ", {\"bId\": \"" : "{\"bId\": \"") + std::to_string(i) + "\"}";
  ZEVAJson doc;
  std::string type = "BatchItemResponse";
  ASSERT_TRUE(doc.LoadJSONResponseIntoDoc(text + "], \"time\": \"t\"}", type));
  EXPECT_EQ(doc.OpenFirstBatchRecord(), "{\"bId\": \"0\"}");
  size_t wrong = 0;
  for (int32_t i = 1; i < 100000; ++i) {
    if (doc.OpenNthBatchRecord(i) != "{\"bId\": \"" + std::to_string(i) + "\"}") ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(doc.OpenNthBatchRecord(100000), "");
  EXPECT_EQ(doc.OpenNthBatchRecord(3), "{\"bId\": \"3\"}");  // backwards, from the first again
}

// A loaded tree notes each container's number of children in 24 bits, and the note stops at 16,777,215: an
// array of 16,777,217 elements must be counted and walked to its real end. (About 350 MB and a second or two:
// the smallest array that shows it.)
TEST(LongArray, AnArrayPastTheSaturatedCountWalksToItsRealEnd) {
  const size_t elements = kSaturatedCount + 2;
  std::string text;
  text.reserve(elements * 5 + 16 + simdjson::SIMDJSON_PADDING);
  text = "[";
  const std::string block = [] {
    std::string nulls;
    for (int i = 0; i < 4096; ++i) nulls += "null,";
    return nulls;
  }();
  size_t written = 0;
  for (; written + 4096 <= elements - 1; written += 4096) text += block;
  for (; written < elements - 1; ++written) text += "null,";
  text += "\"last\"]";
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(text));
  ASSERT_TRUE(doc.OpenFirstRecord());
  size_t opened = 1;
  while (doc.OpenNextRecord() && !doc.AtEndOfList()) ++opened;
  EXPECT_EQ(opened, elements);
  EXPECT_EQ(doc.GetStatus(), "Success");
}

}  // namespace
