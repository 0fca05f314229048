/*
 * Checks Split from a table in which n separators give n + 1 pieces: "|*||*|" holds two and gives
 * three empty strings. An empty separator leaves the text whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/split.h"

namespace {

TEST(Split, GivesOneMorePieceThanSeparatorsAndKeepsEmptyPieces) {
  struct Case {
    std::string value;
    std::string separator;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"", "|*|", {""}},
      {"a=1", "|*|", {"a=1"}},
      {"a=1|*|b=2|*|", "|*|", {"a=1", "b=2", ""}},
      {"|*||*|", "|*|", {"", "", ""}},
      {"a|*b|*|c", "|*|", {"a|*b", "c"}},  // a partial separator is part of a piece
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Split(c.value, c.separator), c.pieces) << c.value;
}

}  // namespace
