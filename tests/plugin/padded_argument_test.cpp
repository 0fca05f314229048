// A long text argument is read with room for the JSON parser, so that the parser reads it in place.
#include "plugin/padded_argument.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include "tools/fmhost/values.h"

namespace {

TEST(PaddedParamArgument, SameTextWithZeroedRoomAfterIt) {
  const std::string longText = "[" + std::string(100000, '7') + "]";
  fmx::DataVect args;
  args.PushBack(fmhost::TextValue(""));
  args.PushBack(fmhost::TextValue("{\"Name\": \"Grüße 😀\"}"));
  args.PushBack(fmhost::TextValue(longText));
  const struct {
    fmx::uint32 position;
    std::string expected;
  } rows[] = {{0, ""}, {1, "{\"Name\": \"Grüße 😀\"}"}, {2, longText}, {3, ""}};  // 3: absent
  for (const auto& row : rows) {
    const std::string text = PaddedParamArgument(args, row.position, "JSON");
    EXPECT_EQ(text, row.expected) << row.position;
    ASSERT_GE(text.capacity() - text.size(), simdjson::SIMDJSON_PADDING) << row.position;
    EXPECT_EQ(std::string(text.data() + text.size(), simdjson::SIMDJSON_PADDING),
              std::string(simdjson::SIMDJSON_PADDING, '\0'))
        << row.position;
  }
}

}  // namespace
