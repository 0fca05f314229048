// The nesting bound of every document, and that the deepest allowed document is dumped, walked and freed on
// a thread with a small stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "document/json_text.h"
#include "document/zeva_json.h"

namespace {

std::string NestedArrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A depth of 2 gives {"a": {"a": 1}}. The spacing matters, because one test compares the
// document's dump with this text.
std::string NestedObjects(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "{\"a\": ";
  return text + "1" + std::string(depth, '}');
}

// Runs `work` on a new thread whose whole stack is `bytes`.
void RunOnStack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto entry = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // The address of the caller's `work` stays valid because the join below waits for the thread.
  // The const_cast only fits the void* parameter; `entry` restores the const.
  ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Each row goes through both loaders, which must agree on the bound but word their refusals
// differently. An enclosing object counts as a level, so under "Invoice" only kMaxDocumentDepth -
// 1 arrays still fit.
TEST(DocumentDepth, LoadedTextNestsAtMostTheBound) {
  struct Row {
    std::string text;
    bool loads;
  };
  const Row rows[] = {
      {NestedArrays(kMaxDocumentDepth), true},
      {NestedArrays(kMaxDocumentDepth + 1), false},
      {NestedObjects(kMaxDocumentDepth), true},
      {NestedObjects(kMaxDocumentDepth + 1), false},
      {"{\"Invoice\": " + NestedArrays(kMaxDocumentDepth - 1) + "}", true},
      {"{\"Invoice\": " + NestedArrays(kMaxDocumentDepth) + "}", false},
      // Brackets inside strings do not nest.
      {"[\"" + std::string(2000, '[') + "\"]", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 40));
    ZEVAJson plain;
    EXPECT_EQ(plain.LoadJSONIntoDoc(row.text), row.loads);
    ZEVAJson response;
    std::string type = "Invoice";
    EXPECT_EQ(response.LoadJSONResponseIntoDoc(row.text, type), row.loads);
    if (!row.loads) {
      EXPECT_EQ(plain.GetStatus(), "Unhandled exception in loading JSON response document.");
      EXPECT_EQ(response.GetStatus(), "Unhandled exception in loading the JSON response document.");
      EXPECT_EQ(plain.SGetJson(), "");
    }
  }
}

// Adds records inside one another until one is refused, then checks that a further refusal leaves
// the dump as it was and that the result loads again.
TEST(DocumentDepth, CompositionStopsAtTheBoundAndChangesNothing) {
  struct Row {
    const char* related;
    size_t levelsEach;
  };
  for (const Row& row : {Row{"Line", 2}, Row{"CustomerRef", 1}}) {
    SCOPED_TRACE(row.related);
    ZEVAJson request("Invoice");
    size_t added = 0;
    while (request.AddRelatedRecord(row.related)) ++added;
    // Two levels exist before the first record. With a bound of 1000, 499 Lines at two levels each
    // give 2 + 998 = 1000, as do 998 CustomerRefs. With an odd bound Line would stop one level
    // short, hence the remainder.
    EXPECT_EQ(2 + added * row.levelsEach, kMaxDocumentDepth - (kMaxDocumentDepth % row.levelsEach));
    EXPECT_EQ(request.GetStatus(),
              "Related record cannot be added: the request would nest more than 1000 levels.");
    const std::string before = request.SGetJson();
    EXPECT_FALSE(request.AddRelatedRecord(row.related));
    EXPECT_EQ(request.SGetJson(), before);
    EXPECT_LE(JsonTextDepth(before, kMaxDocumentDepth + 1), kMaxDocumentDepth);
    // What the document writes, it reads back.
    ZEVAJson reloaded;
    EXPECT_TRUE(reloaded.LoadJSONIntoDoc(before));
    EXPECT_EQ(reloaded.SGetJson(), before);
  }
  // At the deepest level a plain field still fits; a wrapped one or a member path does not.
  ZEVAJson request("Invoice");
  // The request starts at level 2 and each Ref opens one level deeper, so the loop ends with the
  // current record at the bound.
  for (size_t depth = 2; depth < kMaxDocumentDepth; ++depth) ASSERT_TRUE(request.AddRelatedRecord("Ref"));
  EXPECT_TRUE(request.AddFieldWithValue("Id", "1"));
  const std::string before = request.SGetJson();
  EXPECT_FALSE(request.AddFieldWithValue("PrimaryPhone", "555"));
  EXPECT_FALSE(request.AddFieldWithValue("Addr::City", "Tucson"));
  EXPECT_EQ(request.GetStatus(), "Field cannot be added: the request would nest more than 1000 levels.");
  EXPECT_EQ(request.SGetJson(), before);
  // One level up both fit again.
  EXPECT_TRUE(request.RqCloseRelatedRecord());
  // The current record is now at kMaxDocumentDepth - 1, so the wrapper object or one more Ref
  // lands exactly on the bound.
  EXPECT_TRUE(request.AddFieldWithValue("PrimaryPhone", "555"));
  EXPECT_TRUE(request.AddRelatedRecord("Ref"));
}

// Both documents live and die inside the lambda, so their destructors also run on the 256 KiB
// stack, where deep recursion could overflow.
TEST(DocumentDepth, DeepestDocumentsAreDumpedWalkedAndFreedOnASmallStack) {
  const std::string deepText = "{\"Invoice\": " + NestedObjects(kMaxDocumentDepth - 1) + "}";
  RunOnStack(256 * 1024, [&] {
    ZEVAJson request("Invoice");
    while (request.AddRelatedRecord("Line")) {
    }
    EXPECT_EQ(JsonTextDepth(request.SGetJson(), kMaxDocumentDepth + 1), kMaxDocumentDepth);
    EXPECT_FALSE(request.SGetJsonForRq().empty());
    request.OpenFirstRecord();
    EXPECT_NE(request.GetValueForField("Line", ""), "");

    ZEVAJson loaded;
    std::string type = "Invoice";
    ASSERT_TRUE(loaded.LoadJSONResponseIntoDoc(deepText, type));
    EXPECT_EQ(loaded.SGetJson(), deepText);
    ASSERT_TRUE(loaded.OpenFirstRecord());
    // The open record is level 2 and its "a" holds everything from level 3 down, hence
    // kMaxDocumentDepth - 2 nested objects.
    EXPECT_EQ(loaded.GetValueForField("a", "").size(), NestedObjects(kMaxDocumentDepth - 2).size());
    // One open for each level from 3 to the bound reaches the innermost object, whose "a" is 1.
    // The same number of closes must lead back to level 2.
    for (size_t level = 3; level <= kMaxDocumentDepth; ++level)
      ASSERT_TRUE(loaded.OpenFirstRelatedRecord("a"));
    EXPECT_EQ(loaded.GetValueForField("a", ""), "1");
    for (size_t level = 3; level <= kMaxDocumentDepth; ++level) ASSERT_TRUE(loaded.RsCloseRelatedRecord());
    EXPECT_EQ(loaded.GetValueForField("a", "").size(), NestedObjects(kMaxDocumentDepth - 2).size());
    EXPECT_EQ(loaded.OpenFirstBatchRecord(), "");
  });
}

// Stepping through the members of a single-entity answer visits each once, in order, without counting
// from the first member at every step.
TEST(DocumentWalk, ObjectMembersAreWalkedInOrder) {
  // Large enough for a slow walk to show: counting from the first member at every step would cost
  // about 1.25 billion member visits.
  constexpr int kMembers = 50000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i) {
    if (i > 0) text += ", ";
    text += "\"m" + std::to_string(i) + "\": {\"Id\": \"" + std::to_string(i) + "\"}";
  }
  text += "}";
  ZEVAJson doc;
  std::string type = "m0";
  ASSERT_TRUE(doc.LoadJSONResponseIntoDoc(text, type));
  ASSERT_TRUE(doc.OpenFirstRecord());
  EXPECT_EQ(doc.GetValueForField("Id", ""), "0");
  for (int i = 1; i < kMembers; ++i) {
    ASSERT_TRUE(doc.OpenNextRecord());
    ASSERT_EQ(doc.GetValueForField("Id", ""), std::to_string(i));
  }
  ASSERT_TRUE(doc.OpenNextRecord());  // past the last member: no record
  // OpenNextRecord still returned true above; the failing read shows that the walk is over.
  EXPECT_EQ(doc.GetValueForField("Id", ""), "!!ERROR!!");
  // Opening the first record again starts the walk over.
  ASSERT_TRUE(doc.OpenFirstRecord());
  ASSERT_TRUE(doc.OpenNextRecord());
  EXPECT_EQ(doc.GetValueForField("Id", ""), "1");
}

}  // namespace
