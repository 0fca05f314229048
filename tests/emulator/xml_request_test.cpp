// Request bodies sent as XML are taken wherever JSON ones are, and checked alike.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Posts entities and batches as application/xml and reads the answers as JSON, so the XML has to
// be turned into the same typed members a JSON body would give. One test follows accepted bodies
// through create, sparse update and batch; the other sends bodies with one fault each and compares
// the error code. Both go through post_xml(), which sets the content type and the token headers.
class XmlRequestTest : public EmulatorTest {
 protected:
  Answer post_xml(const std::string& resource, const std::string& xml, const httplib::Params& params = {}) {
    // The parameters travel in the URL because the body holds the XML; with none given, the path
    // simply ends in "?".
    std::string path = api(resource) + "?" + httplib::detail::params_to_query_str(params);
    return post(path, xml, "application/xml", bearer());
  }
};

TEST_F(XmlRequestTest, XmlBodiesAreTakenWhereverJsonOnesAre) {
  Answer invoice = post_xml("invoice", R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="http://schema.intuit.com/finance/v3">
  <Line>
    <Amount>80.00</Amount>
    <DetailType>SalesItemLineDetail</DetailType>
    <SalesItemLineDetail><ItemRef name="Installation">7</ItemRef><UnitPrice>40</UnitPrice><Qty>2</Qty></SalesItemLineDetail>
  </Line>
  <CustomerRef>62</CustomerRef>
  <DocNumber>X-1 &amp; co</DocNumber>
</Invoice>)");
  ASSERT_EQ(invoice.status, 200) << invoice.body;
  JsonPtr body = invoice.json();
  const json_t* created = json_object_get(body.get(), "Invoice");
  // XML carries only text, yet the total must come back as a number: json_number_value gives 0 for
  // a string such as "80.00".
  EXPECT_EQ(json_number_value(json_object_get(created, "TotalAmt")), 80);
  EXPECT_EQ(str(json_object_get(created, "CustomerRef"), "value"), "62");
  EXPECT_EQ(str(created, "DocNumber"), "X-1 & co");
  // json_array_get gives null for anything but an array, so the single <Line> element must have
  // been taken as a list.
  const json_t* line = json_array_get(json_object_get(created, "Line"), 0);
  EXPECT_EQ(json_integer_value(json_object_get(json_object_get(line, "SalesItemLineDetail"), "Qty")), 2);

  // `sparse` comes as an attribute of the root element here, where JSON has an ordinary member.
  // GivenName is left out of the body so that its survival can be checked.
  Answer sparse = post_xml("customer", R"(<Customer xmlns="http://schema.intuit.com/finance/v3" sparse="true">
      <Id>58</Id><SyncToken>0</SyncToken><Notes>from XML</Notes></Customer>)");
  ASSERT_EQ(sparse.status, 200) << sparse.body;
  JsonPtr updated = sparse.json();
  EXPECT_EQ(str(json_object_get(updated.get(), "Customer"), "Notes"), "from XML");
  EXPECT_EQ(str(json_object_get(updated.get(), "Customer"), "GivenName"), "Amy") << "a sparse update merges";

  // bId and operation are attributes as well, and the two items are read back by position, in the
  // order sent.
  Answer batch = post_xml("batch", R"(<IntuitBatchRequest xmlns="http://schema.intuit.com/finance/v3">
      <BatchItemRequest bId="1" operation="create"><Customer><DisplayName>Xml Batch Co</DisplayName></Customer>
      </BatchItemRequest>
      <BatchItemRequest bId="2"><Query>select count(*) from Term</Query></BatchItemRequest>
      </IntuitBatchRequest>)");
  ASSERT_EQ(batch.status, 200) << batch.body;
  JsonPtr answers = batch.json();
  const json_t* items = json_object_get(answers.get(), "BatchItemResponse");
  EXPECT_EQ(str(json_object_get(json_array_get(items, 0), "Customer"), "DisplayName"), "Xml Batch Co");
  EXPECT_EQ(json_integer_value(
                json_object_get(json_object_get(json_array_get(items, 1), "QueryResponse"), "totalCount")),
            3);
}

TEST_F(XmlRequestTest, XmlBodiesAreCheckedAsJsonOnesAre) {
  // Each body breaks one rule. In the first, 40 times 2 is 80 while the Amount says 70, hence
  // 6070. An unknown element and unclosed XML both give 2010, so that code alone does not tell
  // them apart.
  struct Case {
    const char* what;
    std::string xml;
    const char* code;
  } cases[] = {
      {"an Amount that is not UnitPrice times Qty",
       R"(<Invoice><Line><Amount>70</Amount><DetailType>SalesItemLineDetail</DetailType><SalesItemLineDetail>)"
       R"(<ItemRef>7</ItemRef><UnitPrice>40</UnitPrice><Qty>2</Qty></SalesItemLineDetail></Line>)"
       R"(<CustomerRef>62</CustomerRef></Invoice>)",
       "6070"},
      {"an element the schema does not know",
       R"(<Invoice><Line><Amount>5</Amount><DetailType>SalesItemLineDetail</DetailType><Colour>red</Colour>)"
       R"(</Line><CustomerRef>62</CustomerRef></Invoice>)",
       "2010"},
      {"a customer that does not exist",
       R"(<Invoice><Line><Amount>5</Amount><DetailType>SalesItemLineDetail</DetailType></Line>)"
       R"(<CustomerRef>9999</CustomerRef></Invoice>)",
       "610"},
      {"text that is not XML", "<Invoice><Line>", "2010"},
  };
  for (const Case& c : cases) {
    Answer answer = post_xml("invoice", c.xml);
    EXPECT_EQ(answer.status, 400) << c.what;
    JsonPtr body = answer.json();
    // The fault is read as JSON although the request was XML: the format of the body does not
    // decide the format of the answer.
    const json_t* error = json_array_get(json_object_get(json_object_get(body.get(), "Fault"), "Error"), 0);
    EXPECT_EQ(str(error, "code"), c.code) << c.what << ": " << answer.body;
  }
}

}  // namespace
}  // namespace emulator_test
