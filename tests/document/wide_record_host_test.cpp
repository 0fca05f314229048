// A wide record handed to the plug-in by a script, through the host as FileMaker hands it: loaded, read and
// written back, in time that grows with its size alone (a repeated-name check that compared every member
// with every other would not end within the test's limit).
#include <cstdio>
#include <string>

#include "tests/plugin/plugin_fixture.h"

namespace {

// {"Customer": {"Field000000": "value 0", ...}} as the plug-in writes JSON back.
std::string WideCustomer(const char* prefix, size_t members) {
  std::string text = "{\"Customer\": {";
  char name[48];
  for (size_t i = 0; i < members; ++i) {
    std::snprintf(name, sizeof name, "%s%06zu", prefix, i);
    text += (i > 0 ? ", \"" : "\"") + std::string(name) + "\": \"value " + std::to_string(i) + "\"";
  }
  return text + "}}";
}

class WideRecordHostTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    LoadPlugin();
  }
};

TEST_F(WideRecordHostTest, ARecordOf200000MembersLoadsReadsAndWritesBack) {
  const std::string text = WideCustomer("Field", 200000);
  ASSERT_EQ(Call("KVTL_RsUseJSON", {text}), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"Field000000"}), "value 0");
  EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"field100000"}), "value 100000");
  EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"FIELD199999"}), "value 199999");
  ASSERT_EQ(Call("KVTL_RqUseJSON", {text}), "0");
  EXPECT_EQ(Call("KVTL_SGetJSON", {"rq"}), text);
}

TEST_F(WideRecordHostTest, NamesAlikeInTheirFirst8BytesWithARepeatLoad) {
  std::string text = WideCustomer("SharedPrefix_", 20000);
  text.resize(text.size() - 2);
  text += ", \"SharedPrefix_000017\": \"the last value\"}}";
  ASSERT_EQ(Call("KVTL_RsUseJSON", {text}), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"SharedPrefix_000017"}), "the last value");
  EXPECT_EQ(Call("KVTL_RsGetFirstFieldValue", {"SharedPrefix_019999"}), "value 19999");
}

}  // namespace
