// Field reading finds members through a table of the loaded text's member names when that is sound, and by
// walking the members otherwise. Both must give what a plain walk gives: the first member in document
// order whose name matches ignoring ASCII case.
#include <gtest/gtest.h>
#include <jansson.h>

#include <string>
#include <vector>

#include "document/json_text.h"
#include "document/key_spellings.h"
#include "document/name_match.h"
#include "document/zeva_json.h"

namespace {

// Writes a Jansson value the way GetValueForField returns it: a string without quotes, an integer
// in decimal, other kinds as one-line JSON, and an empty string for a member that was not found.
std::string Render(const json_t* value) {
  if (value == nullptr) return "";
  if (json_is_string(value)) return json_string_value(value);
  if (json_is_integer(value)) return std::to_string(json_integer_value(value));
  return DumpOneLine(value);
}

// The documents mix names equal but for case, repeats after a nested object, escaped names, and
// brackets and quotes inside string values. Only ASCII letters may be folded: "@A" has to find
// "@a" with value 1, never "`a" with value 2, although '@' and '`' differ only in the case bit.
const char* const kDocuments[] = {
    R"([{"Id": "a", "DisplayName": "n"}, {"ID": "b"}, {"iD": "c", "id": "d"}])",
    R"([{"id": 1, "ID": 2, "Id": 3}])",
    R"([{"x": 1, "b": {"X": 2}, "X": 3}])",  // the repeat follows a nested object
    R"([{"b": {"X": 2}, "X": 3, "c": {"x": 4, "y": {"X": 5}, "X": 6}}])",
    R"([{"\u0049d": "escaped", "PrimaryEmailAddr": {"Address": "e"}}])",
    R"([{"Id": "plain", "\u0069d": "escaped"}])",
    R"([{"@a": 1, "`a": 2, "[b": 3, "{b": 4}])",  // bytes that differ in bit 0x20 but are not letters
    R"([{"PrimaryEmailAddrX": 1, "primaryemailaddrx": 2}, {"PRIMARYEMAILADDRX": 3}])",
    R"([{"gr\u00fc\u00dfe": 1, "GR\u00dc\u00dfE": 2, "v": "a\":{[b", "": "empty"}])",
    R"([{"Id": 1, "Id": 2, "k": [{"Id": 3}, {"ID": 4}]}])",
};

// The non-ASCII names are split into two literals because a hex escape takes in every hex digit
// after it; written together, "\x9f" and "E" would be read as one oversized escape.
const char* const kNames[] = {"Id",
                              "ID",
                              "id",
                              "iD",
                              "DisplayName",
                              "x",
                              "X",
                              "b",
                              "B",
                              "c",
                              "y",
                              "@A",
                              "`a",
                              "[B",
                              "{b",
                              "",
                              "primaryemailaddrx",
                              "GR\xc3\xbc\xc3\x9f"
                              "E",
                              "gr\xc3\x9c\xc3\x9f"
                              "e",
                              "v",
                              "k",
                              "Missing"};

TEST(MemberNameLookup, MatchesAWalkOfTheMembers) {
  for (const char* text : kDocuments) {
    ZEVAJson doc;
    ASSERT_TRUE(doc.LoadJSONIntoDoc(text)) << text;
    json_t* reference = ParseJsonText(text);
    ASSERT_TRUE(doc.OpenFirstRecord());
    // OpenFirstRecord has already placed the cursor on record 0, so it moves only from the second
    // record on, keeping it level with the reference array.
    for (size_t i = 0; i < json_array_size(reference); ++i) {
      if (i > 0) {
        ASSERT_TRUE(doc.OpenNextRecord());
      }
      const json_t* record = json_array_get(reference, i);
      for (const char* name : kNames) {
        EXPECT_EQ(doc.GetValueForField(name, ""), Render(FindMemberIgnoreCase(record, name)))
            << text << " record " << i << " field " << name;
        // "C" is stored as "c", so the parent's name has to match without regard to case as well.
        // "y" lies inside "c" and is not a member of the record itself, so a lookup under it must
        // come back empty. For the parent "C" and the name "x", the fourth document gives 4, the
        // earlier of the two matches in that object.
        for (const char* parent : {"b", "C", "y"}) {
          const json_t* member = FindMemberIgnoreCase(FindMemberIgnoreCase(record, parent), name);
          EXPECT_EQ(doc.GetValueForField(name, parent), Render(member))
              << text << " record " << i << " " << parent << "::" << name;
        }
      }
    }
    json_decref(reference);
  }
}

TEST(MemberNameLookup, QueryAnswerWithCollidingNamesStillReadsTheFirst) {
  ZEVAJson doc;
  std::string type = "Customer";
  ASSERT_TRUE(doc.LoadJSONResponseIntoDoc(
      R"({"QueryResponse": {"Customer": [{"Id": "1", "id": "x"}, {"ID": "2"}]}, "time": "t"})", type));
  ASSERT_TRUE(doc.OpenFirstRecord());
  EXPECT_EQ(doc.GetValueForField("id", ""), "1");
  ASSERT_TRUE(doc.OpenNextRecord());
  EXPECT_EQ(doc.GetValueForField("id", ""), "2");
}

// A name may recur in different objects, nested or side by side, but not within one object once
// case is ignored, even when a nested object stands between the two. An escaped name makes the
// table unusable even without a repeat, and name-like text inside a string value does not count.
TEST(KeySpellings, UsableOnlyWhenEveryObjectHasDistinctFoldedNames) {
  const struct {
    const char* text;
    bool usable;
  } cases[] = {
      {R"({"a": {"A": 1}, "b": [{"B": 2}, {"b": 3}]})", true},
      {R"({"a": 1, "A": 2})", false},
      {R"({"a": {"x": 1}, "A": 2})", false},
      {R"({"a": 1, "a": 2})", false},
      {R"({"\u0061": 1})", false},
      {R"({"v": "\"a\": {"})", true},
      {R"([1, "x", null])", true},
  };
  for (const auto& c : cases) {
    KeySpellings spellings;
    spellings.Build(c.text, std::char_traits<char>::length(c.text));
    EXPECT_EQ(spellings.Usable(), c.usable) << c.text;
  }
}

// Each of the 2000 nested objects has a single "a", so no object repeats a name. This depth is
// beyond what a document load accepts, so Build is called directly.
TEST(KeySpellings, SurvivesDeepNestingAndManySpellings) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += R"({"a": )";
  deep += "1";
  for (int i = 0; i < 2000; ++i) deep += "}";
  KeySpellings spellings;
  spellings.Build(deep.data(), deep.size());
  EXPECT_TRUE(spellings.Usable());

  std::string many = "[";
  // Each bit of i decides the case of one letter, so the 64 records cover all 2^6 spellings: i = 0
  // gives "abcdef" and i = 1 gives "Abcdef".
  for (int i = 0; i < 64; ++i) {
    std::string name = "abcdef";
    for (int bit = 0; bit < 6; ++bit) {
      if (i & (1 << bit)) name[bit] = static_cast<char>(name[bit] - ('a' - 'A'));
    }
    many += std::string(i > 0 ? "," : "") + R"({")" + name + R"(": )" + std::to_string(i) + "}";
  }
  many += "]";
  // The same object is built a second time, so the earlier usable result must not carry over.
  spellings.Build(many.data(), many.size());
  EXPECT_FALSE(spellings.Usable());  // too many spellings to try one by one: reads walk instead
  ZEVAJson doc;
  ASSERT_TRUE(doc.LoadJSONIntoDoc(many));
  ASSERT_TRUE(doc.OpenFirstRecord());
  ASSERT_TRUE(doc.OpenNextRecord());
  // The second record holds "Abcdef" with the value 1, which the walk finds by ignoring case.
  EXPECT_EQ(doc.GetValueForField("ABCDEF", ""), "1");
}

}  // namespace
