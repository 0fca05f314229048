// FileMaker's string requests and the string table's rules.
#include <fstream>

#include "tests/plugin/plugin_fixture.h"

namespace {

std::string Utf8(const std::u16string& units) {
  fmx::Text t;
  t.AssignUnicode(units);
  return t.GetUTF8();
}

TEST_F(PluginTest, AnswersFileMakersOwnStringRequests) {
  LoadPlugin();
  for (fmx::uint32 id : {128u, 129u, 131u}) {
    fmhost::StringAnswer a = host().GetString(id);
    EXPECT_TRUE(a.written) << id;
    EXPECT_FALSE(a.text.empty()) << id;
  }
  EXPECT_EQ(Utf8(host().GetString(128).text), "Quillmark Server");
  // The string of a function starts with its name and an opening parenthesis; a result of 0 from
  // rfind means that it stands at the very beginning.
  EXPECT_EQ(Utf8(host().GetString(183).text).rfind("KVTL_RqNew(", 0), 0u);
}

TEST_F(PluginTest, AnswersStringsBeforeLoad) {
  // LoadPlugin() is not used because it would also send load; here the bundle is only opened.
  host_ = std::make_unique<fmhost::PluginHost>(QUILLMARK_BUNDLE_DIR);
  std::string error;
  ASSERT_TRUE(host_->Open(&error)) << error;
  EXPECT_EQ(Utf8(host().GetString(128).text), "Quillmark Server");
}

TEST_F(PluginTest, GetStringBufferLimits) {
  LoadPlugin();
  const std::u16string name = host().GetString(128).text;  // "Quillmark Server", 16 units
  ASSERT_EQ(name.size(), 16u);
  struct Row {
    fmx::uint32 id, size;
    bool written;
  };
  // The size counts UTF-16 units and must exceed the length by two: the name has 16, so 17 is
  // refused and 18 is enough. The last two rows have ample room and fail because of their id.
  const Row rows[] = {
      {128, 0, false},     // no room at all
      {128, 1, false},     // below the minimum of 2
      {128, 17, false},    // exactly size - 1 units: no room for the terminator rule
      {128, 18, true},     // fits
      {999, 1024, false},  // missing key
      {188, 1024, false},  // unregistered id
  };
  for (const Row& row : rows) {
    fmhost::StringAnswer a = host().GetString(row.id, row.size);
    EXPECT_EQ(a.written, row.written) << row.id << " size " << row.size;
    if (row.written) {
      EXPECT_EQ(a.text, name);
    }
  }
}

TEST_F(PluginTest, NameIsCutAtTheParenthesis) {
  LoadPlugin();
  const fmhost::Registration* r = host().Find("KVTL_SUploadAttachment");
  ASSERT_NE(r, nullptr);
  // The name ends before the parenthesis, while the prototype keeps the parameter list behind it.
  EXPECT_EQ(r->name, "KVTL_SUploadAttachment");
  EXPECT_NE(r->prototype.find("attachableSource"), std::string::npos);
}

}  // namespace
