// Lookups by name in one object: the same answers by scan and by table, in both kinds of tree, whatever
// the hashes do.
#include <gtest/gtest.h>
#include <jansson.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/loaded_tree.h"
#include "document/member_index.h"

namespace {

uint64_t EveryNameCollides(std::string_view) {
  return 7;
}

// 100 members "m000" ... "m099" holding their number, with "Id", "ID" and "id" among them; wide enough for
// a table from the second lookup on.
std::string Members() {
  std::string text = R"({"Id": "first", )";
  for (int i = 0; i < 100; ++i)
    text += "\"m" + std::to_string(1000 + i).substr(1) + "\": " + std::to_string(i) + ", ";
  return text + R"("ID": "second", "id": "third", "": "empty"})";
}

std::string Text(const JsonView& value) {
  if (value.kind() == JsonView::kString) return std::string(value.StringValue());
  if (value.kind() == JsonView::kInteger) return std::to_string(value.IntegerValue());
  return value.exists() ? "?" : "<none>";
}

TEST(MemberIndex, ScanAndTableFindTheSameMembers) {
  const std::shared_ptr<const LoadedTree> loaded = LoadedTree::Parse(Members());
  ASSERT_TRUE(loaded);
  json_error_t error;
  json_t* composed = json_loads(Members().c_str(), 0, &error);
  ASSERT_NE(composed, nullptr);
  const struct {
    const char* name;
    bool ignoreCase;
    const char* found;
  } rows[] = {
      {"m000", false, "0"},     {"M099", true, "99"},    {"M099", false, "<none>"}, {"iD", true, "first"},
      {"ID", false, "second"},  {"id", false, "third"},  {"Id", false, "first"},    {"", true, "empty"},
      {"m100", true, "<none>"}, {"m00", true, "<none>"}, {"m0000", true, "<none>"},
  };
  const struct {
    const char* kind;
    JsonView object;
  } trees[] = {{"loaded", loaded->root()}, {"composed", JsonView(composed)}};
  for (const auto& tree : trees) {
    for (bool colliding : {false, true}) {
      SCOPED_TRACE(std::string(tree.kind) + (colliding ? ", every hash colliding" : ""));
      MemberIndex index = colliding ? MemberIndex(EveryNameCollides, EveryNameCollides) : MemberIndex();
      // Three times over: the first lookups scan, the later ones go through the tables.
      for (int pass = 0; pass < 3; ++pass) {
        for (const auto& row : rows) {
          const JsonView found = row.ignoreCase ? index.FindIgnoreCase(tree.object, row.name)
                                                : index.FindExact(tree.object, row.name);
          EXPECT_EQ(Text(found), row.found) << row.name;
        }
      }
      EXPECT_FALSE(index.FindIgnoreCase(JsonView(), "m000").exists());
    }
  }
  json_decref(composed);
}

// A loaded record is read from its tape only as far as each lookup needs, the names passed kept: every order
// of lookups finds what a scan from the first member finds, the first in document order among names alike
// without regard to case, and a lookup of a name already passed or of none reads nothing wrong.
TEST(MemberIndex, LoadedRecordsReadAsFarAsNeeded) {
  const std::shared_ptr<const LoadedTree> loaded = LoadedTree::Parse(
      R"([{"Id": "1", "Name": {"First": "a", "Last": "b"}, "ID": "2", "Big": 12345678901234, "Tags": [1, 2],)"
      R"( "Real": 1.5, "Last": "z", "id": "3"}, {"Name": "other", "Id": "4"}])");
  ASSERT_TRUE(loaded);
  const JsonView first = loaded->root().ElementAt(0), second = loaded->root().ElementAt(1);
  const struct {
    const char* rule;
    std::vector<const char*> lookups;  // in the first record
    std::vector<const char*> found;
  } rows[] = {
      {"document order", {"Id", "Name", "Big", "Last"}, {"1", "?", "12345678901234", "z"}},
      {"the last first, then names passed", {"LAST", "iD", "big", "real"}, {"z", "1", "12345678901234", "?"}},
      {"a name of none, then one passed", {"Missing", "ID", "Missing"}, {"<none>", "1", "<none>"}},
      {"a name inside a member's value is not the record's", {"First", "Last"}, {"<none>", "z"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    MemberIndex index;
    for (size_t i = 0; i < row.lookups.size(); ++i)
      EXPECT_EQ(Text(index.FindIgnoreCase(first, row.lookups[i])), row.found[i]) << row.lookups[i];
    // The next record starts over.
    EXPECT_EQ(Text(index.FindIgnoreCase(second, "id")), "4");
    EXPECT_EQ(Text(index.FindIgnoreCase(second, "Big")), "<none>");
    EXPECT_EQ(Text(index.FindIgnoreCase(first, "Id")), "1");
  }
}

}  // namespace
