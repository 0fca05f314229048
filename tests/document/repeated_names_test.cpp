// The repeated-name check of loading: exact, for any number of names, whatever their hashes do.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "document/repeated_names.h"

namespace {

uint64_t EveryNameCollides(std::string_view) {
  return 7;
}

// `count` distinct names alike in their first 8 bytes and their length; `repeatAt` >= 0 makes the last name
// a copy of that one.
std::vector<std::string> Names(size_t count, long repeatAt) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("SharedPr" + std::to_string(1000000 + i));
  if (repeatAt >= 0 && count > 0) names.back() = names[static_cast<size_t>(repeatAt)];
  return names;
}

// `count` distinct names of one length, first and last byte ("a000z", "a001z", ...); `repeatAt` as above.
std::vector<std::string> Alike(size_t count, long repeatAt) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("a" + std::to_string(1000 + i).substr(1) + "z");
  if (repeatAt >= 0 && count > 0) names.back() = names[static_cast<size_t>(repeatAt)];
  return names;
}

// `count` distinct names of distinct lengths; `repeatAt` as above.
std::vector<std::string> Apart(size_t count, long repeatAt) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back(std::string(i + 1, 'n'));
  if (repeatAt >= 0 && count > 0) names.back() = names[static_cast<size_t>(repeatAt)];
  return names;
}

bool AnyRepeated(RepeatedNameCheck& check, const std::vector<std::string>& names) {
  const std::vector<std::string_view> views(names.begin(), names.end());
  return check.AnyRepeated(views.data(), views.size());
}

TEST(RepeatedNameCheck, FindsARepeatExactlyWithAnyHash) {
  struct Row {
    const char* rule;
    std::vector<std::string> names;
    bool repeated;
  };
  const Row rows[] = {
      {"no names", {}, false},
      {"one name", {"a"}, false},
      {"the empty name twice", {"", "x", ""}, true},
      {"names differing in case", {"Id", "ID", "id"}, false},
      {"a prefix of another", {"Line", "Line1", "Lin"}, false},
      {"few names, a repeat", {"a", "b", "c", "b"}, true},
      {"names differing past byte 8", Names(5000, -1), false},
      {"the last repeats the first", Names(5000, 0), true},
      {"the last repeats the one before", Names(5000, 4998), true},
      {"a repeat among 13 names, past the pairwise range", Names(13, 11), true},
      {"20 names alike in length and first and last bytes", Alike(20, -1), false},
      {"20 such names, the last repeating one", Alike(20, 7), true},
      {"20 names told apart by their prints, one repeated", Apart(20, 3), true},
      {"300 names told apart by their prints", Apart(300, -1), false},
  };
  RepeatedNameCheck hashed;
  RepeatedNameCheck colliding(EveryNameCollides);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rule);
    EXPECT_EQ(AnyRepeated(hashed, row.names), row.repeated);
    EXPECT_EQ(AnyRepeated(colliding, row.names), row.repeated);
  }
}

// Linear probing over one colliding hash would compare every pair: 5 billion comparisons for 100,000
// names. The bound on probing hands them to sorting instead.
TEST(RepeatedNameCheck, NamesWhoseHashesAllCollideAreSortedInstead) {
  RepeatedNameCheck colliding(EveryNameCollides);
  EXPECT_FALSE(AnyRepeated(colliding, Names(100000, -1)));
  EXPECT_TRUE(AnyRepeated(colliding, Names(100000, 50000)));
}

}  // namespace
