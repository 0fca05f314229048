/*
 * Fills a container of typed byte streams and checks lookup by type and index, copying, comparison
 * and ranged reads. Streams keep the order in which they were added, and that position is the
 * index the other calls take. An index outside the container gives an empty answer or -1.
 */
#include "platform/fmx/binary_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BinaryDataTest, StreamsByTypeAndIndex) {
  fmx::BinaryData data;
  const std::string bytes = "%PDF-1.4";
  ASSERT_EQ(data.Add(fmx::QuadChar("FILE"), static_cast<fmx::uint32>(bytes.size()), bytes.data()), 0);
  ASSERT_EQ(data.Add(fmx::QuadChar("FNAM"), 5, "a.pdf"), 0);
  // A null pointer is accepted for a stream of size 0; with size 4, further down, it is refused
  // and the count stays 3.
  ASSERT_EQ(data.Add(fmx::QuadChar("EMPT"), 0, nullptr), 0);

  EXPECT_EQ(data.GetCount(), 3);
  EXPECT_EQ(data.GetIndex(fmx::QuadChar("FNAM")), 1);
  EXPECT_EQ(data.GetIndex(fmx::QuadChar("ZLIB")), -1);
  EXPECT_EQ(data.GetType(0), fmx::QuadChar("FILE"));
  EXPECT_EQ(data.GetType(7), fmx::QuadChar());
  EXPECT_EQ(data.GetSize(0), bytes.size());
  EXPECT_EQ(data.GetSize(2), 0u);
  EXPECT_EQ(data.GetSize(-1), 0u);
  EXPECT_EQ(data.Stream(3), nullptr);

  fmx::BinaryData copy = data;
  EXPECT_TRUE(copy == data);
  copy.Add(fmx::QuadChar("XTRA"), 1, "x");
  EXPECT_FALSE(copy == data);
  EXPECT_EQ(data.Add(fmx::QuadChar("NULL"), 4, nullptr), -1);
  EXPECT_EQ(data.GetCount(), 3);
}

TEST(BinaryDataTest, GetDataChecksTheRange) {
  fmx::BinaryData data;
  data.Add(fmx::QuadChar("FILE"), 6, "abcdef");
  struct Case {
    fmx::int32 index;
    fmx::uint32 offset, amount;
    fmx::errcode code;
    std::string bytes;
  };
  // In 32 bits 1 + 0xFFFFFFFF wraps to 0 and 0xFFFFFFFF + 2 to 1, so a plain check of the sum
  // against size 6 would let both through.
  const std::vector<Case> cases = {
      {0, 0, 6, 0, "abcdef"},      {0, 2, 3, 0, "cde"}, {0, 6, 0, 0, ""},
      {0, 5, 2, -1, ""},           {0, 7, 0, -1, ""},   {0, 1, 0xFFFFFFFFu, -1, ""},
      {0, 0xFFFFFFFFu, 2, -1, ""}, {1, 0, 1, -1, ""},
  };
  for (const Case& c : cases) {
    std::string buffer(8, '#');
    EXPECT_EQ(data.GetData(c.index, c.offset, c.amount, &buffer[0]), c.code) << c.offset << "+" << c.amount;
    EXPECT_EQ(buffer.substr(0, c.bytes.size()), c.bytes);
    // A refused read must leave all eight filler characters untouched.
    EXPECT_EQ(buffer.substr(c.bytes.size()), std::string(8 - c.bytes.size(), '#'));
  }
  EXPECT_EQ(data.GetData(0, 0, 1, nullptr), -1);
}

}  // namespace
