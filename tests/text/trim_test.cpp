/*
 * Checks Trim from a table of inputs and results, covering blank-only text, inner blanks that
 * stay, and a NUL kept as content thanks to the explicit lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text/trim.h"

namespace {

TEST(Trim, RemovesSurroundingBlanksOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" \t\r\n", ""},
      {"value", "value"},
      {"  a b \r\n", "a b"},
      {"\tkey = value\t", "key = value"},
      {"\vx\f", "\vx\f"},  // only space, tab, CR and LF count as blanks
      {std::string(" \0 ", 3), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Trim(c.first), c.second) << c.first;
}

}  // namespace
