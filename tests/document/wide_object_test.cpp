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
