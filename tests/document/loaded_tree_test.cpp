// Loaded documents accept exactly the texts Jansson accepts (within the nesting bound) and write them back
// byte for byte as Jansson does; checked against the Jansson-based reference reading.
#include <gtest/gtest.h>

#include <string>

#include "document/zeva_json.h"
#include "tests/document/json_compare.h"
#include "tests/document/reference/zeva_json.h"

namespace {

struct AcceptanceCase {
  const char* rule;
  std::string text;
  bool loads;
};

// An object of `count` members "a000z", "a001z", ... (names alike in length and first and last bytes, which
// loading tells apart by reading them), the member at `repeatAt` named again at the end when it is >= 0, and
// an object inside each member's value that repeats no name of its own.
std::string AlikeMembers(int count, int repeatAt) {
  std::string text = "{";
  auto name = [](int i) { return "\"a" + std::to_string(1000 + i).substr(1) + "z\""; };
  for (int i = 0; i < count; ++i)
    text += (i ? ", " : "") + name(i) + ": {\"a000z\": " + std::to_string(i) + "}";
  if (repeatAt >= 0) text += ", " + name(repeatAt) + ": \"again\"";
  return text + "}";
}

const AcceptanceCase kAcceptance[] = {
    {"object root", R"({"a": 1})", true},
    {"array root", "[1, 2]", true},
    {"scalar root", "5", false},
    {"string root", R"("x")", false},
    {"null root", "null", false},
    {"\\u0000 in a string", R"(["a\u0000b"])", false},
    {"\\u0000 in a name", R"({"a\u0000": 1})", false},
    {"an escaped backslash before u0000", R"(["a\\u0000b"])", true},
    {"other control escapes", R"(["\u0001\u001f"])", true},
    {"largest integers", "[9223372036854775807, -9223372036854775808]", true},
    {"integer above the signed range", "[9223372036854775808]", false},
    {"integer below the signed range", "[-9223372036854775809]", false},
    {"real that overflows", "[1e400]", false},
    {"real that underflows", "[1e-400]", true},
    {"invalid UTF-8", "[\"\xC3\x28\"]", false},
    {"overlong UTF-8", "[\"\xC0\xAF\"]", false},
    {"lone surrogate escape", R"(["\ud800"])", false},
    {"byte-order mark", "\xEF\xBB\xBF{}", false},
    {"trailing text", "{} x", false},
    {"zero byte after the value", std::string("{}\0", 3), false},
    {"zero byte right after a number", std::string("[1\0]", 4), true},  // Jansson ends the number there
    {"zero byte right after a word", std::string("[true\0]", 7), true},
    {"zero byte after a space", std::string("[1 \0]", 5), false},
    {"empty text", "", false},
    {"unescaped control character", "[\"a\tb\"]", false},
    {"1,000 levels", std::string(1000, '[') + std::string(1000, ']'), true},
    {"1,001 levels", std::string(1001, '[') + std::string(1001, ']'), false},
    {"repeated name", R"({"a": 1, "b": 2, "a": 3})", true},
    {"20 names alike, none repeated", AlikeMembers(20, -1), true},
    {"20 names alike, one repeated", AlikeMembers(20, 5), true},
    {"300 names alike, one repeated", AlikeMembers(300, 299), true},
};

TEST(LoadedTree, AcceptsWhatJanssonAccepts) {
  for (const AcceptanceCase& row : kAcceptance) {
    SCOPED_TRACE(row.rule);
    ZEVAJson doc;
    reference::ZEVAJson ref;
    EXPECT_EQ(doc.LoadJSONIntoDoc(row.text), row.loads);
    EXPECT_EQ(ref.LoadJSONIntoDoc(row.text), row.loads);
    EXPECT_EQ(doc.GetStatus(), ref.GetStatus());
    EXPECT_EQ(doc.SGetJson(), ref.SGetJson());
  }
}

TEST(LoadedTree, RepeatedNameKeepsTheLastValueAtTheFirstPlace) {
  ZEVAJson doc;
  std::string type = "Customer";
  ASSERT_TRUE(doc.LoadJSONResponseIntoDoc(
      R"({"QueryResponse": {"Customer": [{"Id": "1", "Name": "n", "Id": "2"}], "Customer": []}})", type));
  EXPECT_EQ(doc.SGetJson(), "[]");  // the last "Customer" member
  ZEVAJson plain;
  ASSERT_TRUE(plain.LoadJSONIntoDoc(R"({"Customer": {"Id": "1", "Name": "n", "Id": "2"}})"));
  EXPECT_EQ(plain.SGetJson(), R"({"Customer": {"Id": "2", "Name": "n"}})");
  ASSERT_TRUE(plain.OpenFirstRecord());
  EXPECT_EQ(plain.GetValueForField("id", ""), "2");
}

TEST(LoadedTree, DumpsAsJanssonWrites) {
  const char* const texts[] = {
      // Reals: 17 significant digits, ".0" kept, exponents without '+' or leading zeros.
      "[0.1, 1.0, -0.0, 100e0, 1e300, 2.5e-8, 1.7976931348623157e308, 5e-324, 0.30000000000000004, 1E2, "
      "123456789012345678901.0]",
      // Integers, including -0.
      "[0, -0, 42, -9223372036854775808, 9223372036854775807]",
      // Escapes: quote, backslash, the short control escapes, other control characters in capitals, a slash
      // and DEL as they are, non-ASCII as UTF-8.
      R"(["\"\\\/\b\f\n\r\t\u0001\u001F\u007f", "\u00e9\ud83d\ude00", "caf)"
      "\xC3\xA9\"]",
      // Names with escapes.
      R"({"a\"b": 1, "\n": {"\u00e9": []}})",
      // Nested arrays and empty containers.
      R"([[], {}, [[[]]], [{}], {"a": [], "b": {}}, [1, [2, [3, [4]]]]])",
      R"({})",
      R"([])",
      R"({"QueryResponse": {"Customer": [{"Id": "1", "Balance": 13.25, "Active": true, "Notes": null}]}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ZEVAJson doc;
    ASSERT_TRUE(doc.LoadJSONIntoDoc(text));
    EXPECT_EQ(doc.SGetJson(), AsDumped(text));
    reference::ZEVAJson ref;
    ASSERT_TRUE(ref.LoadJSONIntoDoc(text));
    EXPECT_EQ(doc.SGetJson(), ref.SGetJson());
    // Objects and arrays read as fields are dumped the same way.
    EXPECT_EQ(doc.OpenFirstRecord(), ref.OpenFirstRecord());
    for (const char* field : {"a", "b", "\n", "QueryResponse", "Customer"}) {
      EXPECT_EQ(doc.GetValueForField(field, ""), ref.GetValueForField(field, ""));
    }
  }
}

TEST(LoadedTree, BatchElementsDumpAsJanssonWrites) {
  const std::string text =
      R"({"BatchItemResponse": [{"bId": "1", "Invoice": {"Id": "5", "TotalAmt": 100.0}}, )"
      R"({"bId": "2", "Fault": {"Error": [{"Message": "a\tb", "code": "6240"}], "type": "ValidationFault"}}]})";
  ZEVAJson doc;
  reference::ZEVAJson ref;
  std::string docType = "BatchItemResponse";
  std::string refType = docType;
  ASSERT_TRUE(doc.LoadJSONResponseIntoDoc(text, docType));
  ASSERT_TRUE(ref.LoadJSONResponseIntoDoc(text, refType));
  EXPECT_EQ(doc.OpenFirstBatchRecord(), ref.OpenFirstBatchRecord());
  EXPECT_EQ(doc.OpenNthBatchRecord(1), ref.OpenNthBatchRecord(1));
  EXPECT_EQ(
      doc.OpenNthBatchRecord(1),
      R"({"bId": "2", "Fault": {"Error": [{"Message": "a\tb", "code": "6240"}], "type": "ValidationFault"}})");
  EXPECT_EQ(doc.GetValueForField("Fault", ""), ref.GetValueForField("Fault", ""));
}

}  // namespace
