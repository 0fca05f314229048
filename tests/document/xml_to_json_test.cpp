/*
 * Runs XML texts through xml2json, ScreenXmlText and traverse_node and checks the JSON, or the
 * refusal, that comes back. Fixed tables pin the exact output and the bound of 1,000 nested
 * levels; the sweeping and random tests compare with the implementation in reference_xml instead.
 * Converted turns an exception into a plain word, so two conversions can be compared as strings
 * whether they succeed or throw. The tests share helpers but no state, and the random ones use
 * fixed seeds, so a failure comes back on the next run.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <rapidxml/rapidxml.hpp>

#include <random>
#include <stdexcept>
#include <string>

#include "document/xml_nodes.h"
#include "document/xml_screen.h"
#include "document/xml_to_json.h"
#include "tests/document/reference/xml_to_json_reference.h"

namespace {

// Writes all the openings first, then all the closings, so the innermost point lies at levels
// times the length of open. An empty close gives a text whose elements are never closed.
std::string Nested(int levels, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// Asks the screen alone, without converting, so a miscounted level shows up even where the
// conversion would throw for some other reason.
bool ScreenRefuses(const std::string& text) {
  try {
    ScreenXmlText(text);
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

// The converted text, or "refused" when the conversion throws.
std::string Converted(const std::string& xml, std::string (*convert)(const std::string&) = xml2json) {
  try {
    return convert(xml);
  } catch (const std::exception&) {
    // Cannot be mistaken for a result, as a bare word is not JSON. The exception's message is
    // dropped, so two conversions that refuse for different reasons still count as equal.
    return "refused";
  }
}

// Expected texts are compared exactly: the writer is compact and member order is part of the result.
TEST(XmlToJson, Conversions) {
  // The rows on repeated names fix how member order changes. With a, b, c read and a second a
  // arriving, the first a is taken out, c moves into its place and the array is added last: c, b,
  // a. Keeping a at its first place would be a change of behaviour, even though the JSON would
  // mean the same.
  const struct {
    const char* name;
    std::string xml;
    // Left empty, it asks only that the conversion does not throw, as for the 1,000 levels. No
    // real result is lost by this, since even an empty XML text gives {}.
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
    // An assertion, not an expectation: after a throw json would still be empty, and the
    // comparison below would add a second, misleading failure.
    ASSERT_NO_THROW(json = xml2json(c.xml));
    if (!c.json.empty()) {
      EXPECT_EQ(json, c.json);
    }
  }
}

// The 1,001 levels here and the 1,000 in the conversions above hold the bound from both sides. The
// far deeper rows must also end in an exception, not in a stack overflow that would take the test
// program down.
TEST(XmlToJson, UnreadableTextsThrow) {
  const struct {
    const char* name;
    // Rows with a zero byte give their length, because a string built from a plain literal would
    // stop at the zero. In the first of them 3 + 1 + 1 + 4 makes 9 bytes.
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

// The nesting screen counts only what the parser would recurse into: markup the parser skips (comments,
// CDATA, processing instructions, document types, quoted attribute values) neither opens nor closes a
// level. Each text sits at the bound, so one level miscounted either way changes the answer.
TEST(XmlToJson, NestingScreen) {
  // Puts the extra markup inside the innermost element: each opening tag is 3 bytes, so for 1,000
  // levels it goes in at byte 3,000.
  auto levels = [](int count, const std::string& inside) {
    return Nested(count, "<a>", "</a>").insert(static_cast<size_t>(count) * 3, inside);
  };
  const struct {
    const char* name;
    std::string xml;
    // The answer of the screen alone. Example: 999 levels holding a comment with two end tags,
    // then b with c inside, reach 1,001 and are refused; had the commented tags closed anything,
    // the count would peak at 999 and the text would pass.
    bool refused;
  } cases[] = {
      {"1,000 levels", levels(1000, ""), false},
      {"1,001 levels", levels(1001, ""), true},
      {"a start tag in a comment", levels(1000, "<!-- <b> -->"), false},
      {"end tags in a comment do not close", levels(999, "<!-- </a></a> --><b><c/></b>"), true},
      {"a start tag in CDATA", levels(1000, "<![CDATA[<b>]] ]>]]>"), false},
      {"end tags in CDATA do not close", levels(999, "<![CDATA[</a></a>]]><b><c/></b>"), true},
      {"a start tag in a processing instruction", levels(1000, "<?p > <b> ?>"), false},
      {"a start tag in a document type's brackets", "<!DOCTYPE a [<!ENTITY e '>'> <b>]>" + levels(1000, ""),
       false},
      {"other declarations end at '>'", levels(1000, "<!b>"), false},
      {"'>' and '/>' in attribute values", Nested(1000, "<a x='>' y=\"/>\">", "</a>"), false},
      {"end tags in attribute values do not close", levels(999, "<b x='</a></a>'><c/></b>"), true},
      {"self-closing tags close", levels(999, "<b/><b x=\"1\"/><b>t</b>"), false},
      {"a self-closing tag one level deeper", levels(1000, "<b/>"), true},
      {"an open tag one level deeper", levels(1000, "<b>t</b>"), true},
      {"a '<' at the very end opens", levels(1000, "") + "<", false},
      {"a '<' at the very end of the innermost level", levels(1000, "<"), true},
      {"an unterminated quote runs to the end", levels(999, "<b x='<a><a><a>"), false},
      {"an unterminated comment runs to the end", levels(1000, "<!-- <b><b>"), false},
      {"a comment opened by too short a prefix", levels(1000, "<!-<b>"), false},
      {"a text of one '<'", "<", false},
      {"a zero byte", std::string("<a>\0</a>", 8), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScreenRefuses(c.xml), c.refused);
    EXPECT_EQ(ScreenRefuses(c.xml), reference_xml::ScreenRefuses(c.xml));
    // No fixed value is given for the conversion, as a text that passes the screen may still be
    // unreadable; it only has to end as the reference does.
    EXPECT_EQ(Converted(c.xml), Converted(c.xml, reference_xml::Xml2Json));
  }
}

// The scans read eight bytes at a time: a byte that matters is found at every offset within and across
// words, in texts, attribute values and tags, and in the strings written.
TEST(XmlToJson, EveryOffsetWithinAWord) {
  // The accented letter takes two bytes, so at offset 7 of a text its halves fall on either side
  // of an eight-byte step counted from the start of that text.
  const std::string specials[] = {"\"", "\\", "\t", "\x01", "\x7f", "\xc3\xa9", "&lt;", "'", "/", ">"};
  // Lengths 0 to 19 with the special at each position give 210 placements, enough to pass two full
  // words and go into a third.
  for (size_t length = 0; length < 20; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string& special : specials) {
        std::string text(length, 'x');
        text.insert(at, special);
        // The value is enclosed in the quote it does not contain; otherwise the special would end
        // the attribute early and the row would test a malformed tag instead.
        const std::string quote = special == "'" ? "\"" : "'";
        // Four shapes: text alone, an attribute value, text on both sides of a child, and a tag
        // padded with spaces, which also shifts everything after it against the word boundaries.
        for (const std::string& xml : {"<a>" + text + "</a>", "<a x=" + quote + text + quote + "/>",
                                       "<a>" + text + "<b/>" + text + "</a>",
                                       "<r" + std::string(length, ' ') + "><a>" + text + "</a></r>"}) {
          SCOPED_TRACE(xml);
          const std::string json = Converted(xml);
          EXPECT_EQ(json, Converted(xml, reference_xml::Xml2Json));
        }
      }
    }
  }
}

// One node converted on its own, for code that holds a parsed tree: the value its element would have
// inside the whole conversion, at any depth up to the bound.
TEST(XmlToJson, OneNodeOnItsOwn) {
  std::string xml = "<r><a x='1'>t</a><![CDATA[c]]><b><c/><c>2</c></b></r>";
  rapidxml::xml_document<> document;
  // RapidXML parses in place: it writes into xml, and the nodes point into that buffer, so xml
  // must stay alive and unchanged while the nodes are used.
  document.parse<0>(&xml[0]);
  rapidjson::MemoryPoolAllocator<> pool;
  // The depth is the caller's word for where the node stands, counted with the top element as 1;
  // it need not match the node's real place, which lets a small tree test the bound.
  auto converted = [&pool](const rapidxml::xml_node<>* node, size_t depth) {
    rapidjson::Value value;
    traverse_node(node, value, pool, depth);
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    value.Accept(writer);
    return std::string(text.GetString(), text.GetSize());
  };
  const rapidxml::xml_node<>* a = document.first_node()->first_node();
  EXPECT_EQ(converted(a, 2), R"({"#text":"t","@x":"1"})");
  EXPECT_EQ(converted(a->next_sibling(), 2), R"("c")");
  // At 999 the children of b stand at 1,000, the last depth allowed.
  EXPECT_EQ(converted(a->next_sibling()->next_sibling(), 999), R"({"c":[null,"2"]})");
  EXPECT_ANY_THROW(converted(a->next_sibling()->next_sibling(), 1000));  // its children would be deeper
  EXPECT_ANY_THROW(converted(a, 1001));
}

// Texts made of the pieces that decide nesting and member order, in random order, give the same result as
// the conversion before its scan and tree building were made fast: the same text or both refused.
TEST(XmlToJson, SameResultsAsTheReference) {
  static const char* const kPieces[] = {"<a>",
                                        "</a>",
                                        "<b>",
                                        "</b>",
                                        "<a/>",
                                        "<b x='1'>",
                                        "<a x=\"/>\" y='>'>",
                                        "<a x=\"1\"/>",
                                        "<@x>",
                                        "</@x>",
                                        "<#text>",
                                        "</#text>",
                                        "<c x='1' x='2'>",
                                        "</c>",
                                        "t",
                                        " ",
                                        "\n",
                                        "&amp;",
                                        "&#x42;",
                                        "<!-- <a> -->",
                                        "<!--",
                                        "-->",
                                        "<![CDATA[<a>]]>",
                                        "<![CDATA[",
                                        "]]>",
                                        "<?p <a> ?>",
                                        "<?",
                                        "?>",
                                        "<!DOCTYPE a [<!ENTITY>]>",
                                        "<!DOCTYPE",
                                        "[",
                                        "]",
                                        "<!x>",
                                        "<!",
                                        ">",
                                        "\"",
                                        "'",
                                        "/>",
                                        "<",
                                        "</",
                                        "<a",
                                        "=",
                                        "x"};
  std::mt19937 random(13);
  // Both ends of the distribution are included, hence the minus one to stay inside the table.
  std::uniform_int_distribution<size_t> piece(0, sizeof kPieces / sizeof kPieces[0] - 1);
  for (int round = 0; round < 4000; ++round) {
    // One round in four opens 995 to 1,004 levels, on both sides of the bound, so a few random
    // pieces can tip the answer.
    std::string xml;
    // Some texts open almost as many levels as the bound allows, so that what follows decides the refusal.
    const int levels = round % 4 == 0 ? 995 + static_cast<int>(random() % 10) : 0;
    for (int i = 0; i < levels; ++i) xml += "<d>";
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) xml += kPieces[piece(random)];
    for (int i = 0; i < levels; ++i) xml += "</d>";
    // For a long text the trace leaves out the run of opening tags, 3 bytes each, so that the
    // random pieces come first.
    SCOPED_TRACE(xml.size() > 300 ? xml.substr(static_cast<size_t>(levels) * 3) : xml);
    EXPECT_EQ(ScreenRefuses(xml), reference_xml::ScreenRefuses(xml));
    EXPECT_EQ(Converted(xml), Converted(xml, reference_xml::Xml2Json));
  }
}

// Well-formed trees whose names collide in every way the member rules care about (repeated children,
// attributes repeated or named like children, text beside elements) convert as the reference converts them.
// Wide elements (many names, repeated out of order) reach the index that keeps wide objects linear.
unsigned Pick(std::mt19937& random, unsigned count) {
  // Gives 0 to count - 1; count must not be 0.
  return static_cast<unsigned>(random() % count);
}

// Elements go at most five deep, depths 0 to 4. Names such as @x and #text are there to collide
// with the keys that attributes and text get in the JSON, and x appears twice among the attributes
// so that one element can repeat it.
std::string RandomElement(std::mt19937& random, int depth, bool wide) {
  static const char* const kNames[] = {"a", "b", "c", "@x", "#text"};
  static const char* const kAttributes[] = {" x='1'", " y=\"2\"", " x='3'", " z='a&amp;b'"};
  static const char* const kTexts[] = {"t", " u ", "<![CDATA[v]]>", "<!-- w -->", "\n  ", "&lt;"};
  const std::string name = wide ? "w" + std::to_string(Pick(random, 40)) : kNames[Pick(random, 5)];
  std::string xml = "<" + name;
  for (unsigned i = Pick(random, 3); i > 0; --i) xml += kAttributes[Pick(random, 4)];
  // A wide top element has 100 children, about two in three of them elements, with names drawn
  // from only 40, so repeats are plentiful. Its children still take wide names but have at most 5
  // children each, which keeps the text small.
  const unsigned children = depth >= 4 ? 0 : wide && depth == 0 ? 100 : Pick(random, 6);
  // A childless element is written self-closed about half the time and otherwise as an open and
  // close pair, so both spellings are covered.
  if (children == 0 && Pick(random, 2) == 0) return xml + "/>";
  xml += ">";
  for (unsigned i = 0; i < children; ++i)
    xml +=
        Pick(random, 3) == 0 ? kTexts[Pick(random, 6)] : RandomElement(random, depth + 1, wide && depth < 1);
  return xml + "</" + name + ">";
}

TEST(XmlToJson, SameTreesAsTheReference) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string xml;
    // Each text has one to three top-level elements, so names can repeat at the top as well; every
    // twentieth round is wide.
    for (unsigned i = 1 + Pick(random, 3); i > 0; --i) xml += RandomElement(random, 0, round % 20 == 0);
    SCOPED_TRACE(xml);
    const std::string json = Converted(xml);
    // These trees are well formed, so a refusal is a failure in itself; without this check, both
    // sides refusing would pass as agreement.
    EXPECT_NE(json, "refused");
    EXPECT_EQ(json, Converted(xml, reference_xml::Xml2Json));
  }
}

}  // namespace
