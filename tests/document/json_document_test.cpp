/*
 * Checks how a ZEVAJson document is created, loaded from JSON, from a service answer or from XML,
 * and dumped again, together with its string helpers and its exception type. Most tests walk a
 * table of cases and name the failing row through a trace; the loading tables use a fresh document
 * per row, so no state passes between rows. A refused load has to leave an error status and an
 * empty dump. Dumps are compared through JsonEquivalent where member order does not matter and
 * through AsDumped where the exact text does.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "document/zeva_json.h"
#include "tests/document/json_compare.h"

namespace {

// A document made without a type has no tree, so both dumps are empty strings rather than "{}".
// One made with a type starts as an empty object under that name; SGetJson includes the outer
// name, while SGetJsonForRq gives only the object inside it.
TEST(JsonDocument, NewDocumentsStartAsDescribed) {
  ZEVAJson empty;
  EXPECT_EQ(empty.GetStatus(), "Success");
  EXPECT_EQ(empty.getEntityType(), "UNKNOWN");
  EXPECT_EQ(empty.SGetJson(), "");
  EXPECT_EQ(empty.SGetJsonForRq(), "");
  EXPECT_FALSE(empty.AtEndOfList());

  ZEVAJson invoice("Invoice");
  EXPECT_EQ(invoice.GetStatus(), "Success");
  EXPECT_EQ(invoice.getEntityType(), "Invoice");
  EXPECT_EQ(invoice.SGetJson(), AsDumped(R"({"Invoice": {}})"));
  EXPECT_EQ(invoice.SGetJsonForRq(), "{}");
}

// The byte 0xff cannot occur in UTF-8, so the name cannot become a JSON key and the constructor
// has to throw. FAIL() covers the case where it returns normally.
TEST(JsonDocument, EntityTypeThatCannotBeAKeyThrows) {
  try {
    ZEVAJson broken(
        std::string("In\xff"
                    "voice"));
    FAIL() << "no exception";
  } catch (const QOJSON_Exception& e) {
    EXPECT_EQ(e.GetKind(), 1);
    EXPECT_STREQ(e.what(), "QOJSON_Exception");
  }
}

// The text is a std::string rather than a char pointer so that a row can carry a zero byte;
// entityType is the type expected after the load, also when the load is refused.
struct LoadCase {
  const char* name;
  std::string text;
  bool loads;
  const char* entityType;
};

TEST(JsonDocument, LoadJSONIntoDoc) {
  // Balanced and well-formed, so only its depth can be the reason for refusing it; the load has to
  // return false instead of running out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The entity type comes from the first member of an object root, so an array or an empty object
  // leaves it "UNKNOWN". The zero-byte row passes its length, 10, explicitly: 8 bytes of valid
  // JSON, the zero byte and a brace. Without the length the string would end at the zero byte and
  // load successfully.
  const LoadCase cases[] = {
      {"array", R"([{"a": 1}, {"a": 2}])", true, "UNKNOWN"},
      {"empty object", "{}", true, "UNKNOWN"},
      {"first member names the type", R"({"Customer": {"Id": "1"}, "time": "now"})", true, "Customer"},
      {"not JSON", "Customer", false, "UNKNOWN"},
      {"bare scalar", "3", false, "UNKNOWN"},
      {"trailing text", "{} {}", false, "UNKNOWN"},
      {"zero byte inside", std::string("{\"a\": 1}\0{", 10), false, "UNKNOWN"},
      {"invalid UTF-8", "{\"a\": \"\xc3\x28\"}", false, "UNKNOWN"},
      {"nested 100,000 deep", deep, false, "UNKNOWN"},
      {"empty text", "", false, "UNKNOWN"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZEVAJson doc;
    EXPECT_EQ(doc.LoadJSONIntoDoc(c.text), c.loads);
    EXPECT_EQ(doc.getEntityType(), c.entityType);
    if (c.loads) {
      EXPECT_EQ(doc.GetStatus(), "Success");
      EXPECT_TRUE(JsonEquivalent(doc.SGetJson(), c.text));
    } else {
      EXPECT_EQ(doc.GetStatus(), "Unhandled exception in loading JSON response document.");
      EXPECT_EQ(doc.SGetJson(), "");
    }
  }
}

// AddRelatedRecord leaves the write cursor inside the Invoice tree, which the load then replaces.
// A later write must be refused and leave the new tree unchanged, since the cursor's old target no
// longer belongs to the document.
TEST(JsonDocument, LoadingReplacesTheTreeAndDropsTheWriteCursor) {
  ZEVAJson doc("Invoice");
  ASSERT_TRUE(doc.AddRelatedRecord("Line"));
  ASSERT_TRUE(doc.LoadJSONIntoDoc(R"({"Bill": {"Id": "3"}})"));
  EXPECT_EQ(doc.getEntityType(), "Bill");
  EXPECT_FALSE(doc.AddFieldWithValue("Amount", "1"));
  EXPECT_EQ(doc.SGetJson(), AsDumped(R"({"Bill": {"Id": "3"}})"));
}

// The type is passed in and out: typeIn is what the caller asks for, and typeOut is what the same
// variable must hold after the call.
struct ResponseCase {
  const char* name;
  std::string text;
  std::string typeIn;
  bool loads;
  std::string typeOut;
  std::string document;  // expected tree, structurally; unused on failure
  const char* status;
};

// For a query answer, the array under the requested type becomes the root, without its wrapper. A
// count answer has no such array, so the inner object becomes the root and the type changes to
// "QueryResponse". A query answer with neither is refused as having no records. Answers without a
// QueryResponse member keep their whole tree.
TEST(JsonDocument, LoadJSONResponseIntoDoc) {
  const ResponseCase cases[] = {
      {"query result", R"({"QueryResponse": {"startPosition": 1, "Invoice": [{"Id": "1"}, {"Id": "2"}],
                          "maxResults": 2}, "time": "t"})",
       "Invoice", true, "Invoice", R"([{"Id": "1"}, {"Id": "2"}])", "Success"},
      {"count result", R"({"QueryResponse": {"totalCount": 42}, "time": "t"})", "Invoice", true,
       "QueryResponse", R"({"totalCount": 42})", "Success"},
      {"entity of another type", R"({"QueryResponse": {"Customer": []}})", "Invoice", false, "Invoice", "",
       "No records found for this query."},
      {"empty query result", R"({"QueryResponse": {}, "time": "t"})", "Invoice", false, "Invoice", "",
       "No records found for this query."},
      {"single entity", R"({"Invoice": {"Id": "7"}, "time": "t"})", "Invoice", true, "Invoice",
       R"({"Invoice": {"Id": "7"}, "time": "t"})", "Success"},
      {"fault body", R"({"Fault": {"Error": [], "type": "ValidationFault"}})", "Fault", true, "Fault",
       R"({"Fault": {"Error": [], "type": "ValidationFault"}})", "Success"},
      {"not JSON", "<html>", "Invoice", false, "Invoice", "",
       "Unhandled exception in loading the JSON response document."},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZEVAJson doc;
    std::string type = c.typeIn;
    EXPECT_EQ(doc.LoadJSONResponseIntoDoc(c.text, type), c.loads);
    EXPECT_EQ(type, c.typeOut);
    EXPECT_EQ(doc.GetStatus(), c.status);
    if (c.loads) {
      EXPECT_EQ(doc.getEntityType(), c.typeOut);
      EXPECT_TRUE(JsonEquivalent(doc.SGetJson(), c.document));
    } else {
      // After a refusal the document reports "UNKNOWN" although the caller's variable still holds
      // the type it asked for.
      EXPECT_EQ(doc.getEntityType(), "UNKNOWN");
      EXPECT_EQ(doc.SGetJson(), "");
    }
  }
}

// Real counts are cut toward zero, so 12.9 gives 12 and -3.7 gives -3, and values outside the
// int32_t range stop at its limits. A missing member, an array root and a document with no tree
// all give -1.
TEST(JsonDocument, GetTotalCountFromResponse) {
  const struct {
    const char* text;
    int32_t count;
  } cases[] = {
      {R"({"totalCount": 42})", 42},
      {R"({"totalCount": 12.9})", 12},
      {R"({"totalCount": -3.7})", -3},
      {R"({"other": 1})", -1},
      {R"([1, 2])", -1},
      {R"({"totalCount": 99999999999})", INT32_MAX},
      {R"({"totalCount": -1e300})", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ZEVAJson doc;
    ASSERT_TRUE(doc.LoadJSONIntoDoc(c.text));
    EXPECT_EQ(doc.GetTotalCountFromResponse(), c.count);
  }
  EXPECT_EQ(ZEVAJson().GetTotalCountFromResponse(), -1);
}

TEST(JsonDocument, LoadXMLIntoDoc) {
  ZEVAJson invoice;
  ASSERT_TRUE(invoice.LoadXMLIntoDoc("<Invoice><Id>1</Id></Invoice>"));
  EXPECT_EQ(invoice.getEntityType(), "Invoice");
  EXPECT_EQ(invoice.SGetJson(), AsDumped(R"({"Invoice": {"Id": "1"}})"));

  // Empty XML loads as an empty object, whereas empty JSON text is refused.
  ZEVAJson empty;
  ASSERT_TRUE(empty.LoadXMLIntoDoc(""));
  EXPECT_EQ(empty.getEntityType(), "UNKNOWN");
  EXPECT_EQ(empty.SGetJson(), "{}");

  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const std::string unreadable[] = {"Invoice",         "<a><b></a>",  std::string("<a>\0</a>", 8),
                                    "<a>\xc3\x28</a>", "<a>&#0;</a>", deep};
  for (const std::string& text : unreadable) {
    ZEVAJson doc;
    EXPECT_FALSE(doc.LoadXMLIntoDoc(text));
    EXPECT_EQ(doc.GetStatus(), "Unhandled exception in loading XML rsponse document.");
    EXPECT_EQ(doc.SGetJson(), "");
  }
}

TEST(JsonDocument, Split) {
  const struct {
    std::string text;
    char delimiter;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a=b", '=', {"a", "b"}},
      {"a=", '=', {"a"}},
      {"", '=', {}},
      {"expires_in=3600\n", '=', {"expires_in", "3600\n"}},
      {"a==b", '=', {"a", "", "b"}},
      {"=a", '=', {"", "a"}},
      {"p|c|x", '|', {"p", "c", "x"}},
      {"plain", '|', {"plain"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The vector starts with an entry to show that split appends to it instead of clearing it.
    // Leading and inner empty pieces are kept, but an empty piece at the end is dropped: "a="
    // gives only "a".
    std::vector<std::string> pieces{"kept"};
    ZEVAJson::split(c.text, c.delimiter, pieces);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(pieces, expected);
  }
}

TEST(JsonDocument, ReplaceAllReplacesTheFirstOccurrenceOnly) {
  const struct {
    std::string text, from, to;
    bool replaced;
    std::string result;
  } cases[] = {
      {"A::B::C", "::", "|", true, "A|B::C"},
      {"ABC", "::", "|", false, "ABC"},
      {"::", "::", "", true, ""},
      {"xx", "x", "xx", true, "xxx"},
  };
  // The text is changed in place and the result tells whether anything was found. Turning "x" into
  // "xx" within "xx" gives "xxx": the inserted text is not searched again.
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ZEVAJson::ReplaceAll(text, c.from, c.to), c.replaced) << c.text;
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(QOJSONException, CarriesTheParseErrorInFourLines) {
  QOJSON_Exception parse(1, 1, 5, 4, "<string>", "invalid token");
  EXPECT_STREQ(parse.what(), "QOJSON_Exception");
  EXPECT_EQ(parse.GetKind(), 1);
  EXPECT_EQ(parse.GetMessage(), "Error: invalid token\nLine: 1\nColumn: 5\nPosition: 4\n");

  QOJSON_Exception other(2, 1, 5, 4, "<string>", "invalid token");
  EXPECT_EQ(other.GetMessage(), "");

  // Source and text are cut to 80 and 160 characters, so longer input is shortened rather than
  // refused.
  QOJSON_Exception longTexts(1, 0, 0, 0, std::string(200, 's'), std::string(300, 't'));
  EXPECT_EQ(longTexts.GetSource(), std::string(80, 's'));
  EXPECT_EQ(longTexts.GetText(), std::string(160, 't'));
}

}  // namespace
