#include <gtest/gtest.h>

#include <string>

#include "document/xml_to_json.h"

namespace {

std::string Nested(int levels, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// Expected texts are compared exactly: the writer is compact and member order is part of the result.
TEST(XmlToJson, Conversions) {
  const struct {
    const char* name;
    std::string xml;
    std::string json;
  } cases[] = {
      {"one child", "<Invoice><Id>1</Id></Invoice>", R"({"Invoice":{"Id":"1"}})"},
      {"attribute and text", R"(<a x="1">t</a>)", R"({"a":{"#text":"t","@x":"1"}})"},
      {"attributes only", R"(<a x="1" y='2'/>)", R"({"a":{"@x":"1","@y":"2"}})"},
      {"empty element", "<a/>", R"({"a":null})"},
      {"empty element written open", "<a></a>", R"({"a":null})"},
      {"single CDATA child", "<a><![CDATA[t <b>]]></a>", R"({"a":{"#text":"t <b>"}})"},
      {"repeated children", "<a><b>1</b><b>2</b><b>3</b></a>", R"({"a":{"b":["1","2","3"]}})"},
      {"repeated name moves to the end", "<r><a>1</a><b>2</b><a>3</a><c>4</c></r>",
       R"({"r":{"b":"2","a":["1","3"],"c":"4"}})"},
      {"removal moves the last member into the gap", "<r><a>1</a><b>2</b><c>3</c><a>4</a></r>",
       R"({"r":{"c":"3","b":"2","a":["1","4"]}})"},
      {"mixed text", "<p>Hello <b>x</b> world</p>", R"({"p":{"b":"x","#text":["Hello "," world"]}})"},
      {"whitespace between elements", "<a>\n  <b>1</b>\n  <c/>\n</a>", R"({"a":{"b":"1","c":null}})"},
      {"declaration and comments",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><!DOCTYPE a><a>1</a><!-- d -->", R"({"a":"1"})"},
      {"entities", "<a>Tom &amp; Jerry &lt;&#65;&#x42;&gt;</a>", R"({"a":"Tom & Jerry <AB>"})"},
      {"numbers stay text", "<Amount>12.50</Amount>", R"({"Amount":"12.50"})"},
      {"prefixes kept", R"(<q:Fault xmlns:q="u"><q:Error code="3001"/></q:Fault>)",
       R"({"q:Fault":{"@xmlns:q":"u","q:Error":{"@code":"3001"}}})"},
      {"text with attributes and elements", R"(<a x="1">t<b/></a>)",
       R"({"a":{"@x":"1","#text":"t","b":null}})"},
      {"quotes and controls escaped", "<a>\"q\"\t\\</a>", R"({"a":"\"q\"\t\\"})"},
      {"several top-level elements", "<a>1</a><b>2</b><a>3</a>", R"({"b":"2","a":["1","3"]})"},
      {"empty text", "", "{}"},
      {"only whitespace", "  \n", "{}"},
      {"1,000 levels", Nested(1000, "<a>", "</a>"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string json;
    ASSERT_NO_THROW(json = xml2json(c.xml));
    if (!c.json.empty()) {
      EXPECT_EQ(json, c.json);
    }
  }
}

TEST(XmlToJson, UnreadableTextsThrow) {
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"not XML", "Invoice"},
      {"unclosed", "<a><b>1</b>"},
      {"zero byte", std::string("<a>1\0</a>", 9)},
      {"zero byte after the root", std::string("<a/>\0<b>", 8)},
      {"invalid UTF-8", "<a>\xc3\x28</a>"},
      {"truncated UTF-8 at the end", "<a/>\xe2\x82"},
      {"UTF-8 surrogate", "<a>\xed\xa0\x80</a>"},
      {"surrogate by reference", "<a>&#xD800;</a>"},
      {"1,001 levels", Nested(1001, "<a>", "</a>")},
      {"100,000 levels", Nested(100000, "<a>", "</a>")},
      {"100,000 unclosed levels", Nested(100000, "<a>", "")},
      {"deep behind quoted markup", Nested(100000, "<a x='/>' y=\"/>\">", "</a>")},
      {"deep behind CDATA-looking text", Nested(50000, "<a><b/>", "</a>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ANY_THROW(xml2json(c.xml));
  }
}

}  // namespace
