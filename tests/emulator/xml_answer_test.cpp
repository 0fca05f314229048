// Answers asked for as XML: the service's XML shape, compared with the recorded XML faults, and read by the
// plug-in's own XML reader to the same values as the JSON answers to the same requests.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "document/xml_to_json.h"
#include "tests/emulator/emulator_harness.h"
#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace emulator_test {
namespace {

using qbo_emulator::parse_json;

// Sends the same requests with an Accept header for JSON and for XML, reads the XML back through
// xml2json and compares the two trees. The formats differ in typing, attributes and one-element
// lists, so canonical() first reduces both trees to one form, while shape() drops the values where
// only member names matter. Order, escaping and number format would be lost in such a comparison,
// so the other tests search the raw XML text or list its child elements. Requests made through
// ask() carry the fixture's access token unless a case gives its own.
std::string sample_text(const std::string& name) {
  std::ifstream in(std::string(QBO_SAMPLES_DIR) + "/" + name);
  std::stringstream text;
  // A sample that cannot be opened gives an empty string and no error, so a wrong name or folder
  // shows only in the caller's comparison.
  text << in.rdbuf();
  return text.str();
}

// The plug-in's reading of an XML text, or null when it cannot read it.
JsonPtr read_xml(const std::string& xml) {
  try {
    return parse_json(xml2json(xml));
  } catch (const std::exception&) {
    // The jansson getters accept null and return null, so a caller may look members up in an
    // unreadable answer and fail on its expectation rather than crash.
    return nullptr;
  }
}

// The values of a JSON answer, or of the plug-in's reading of an XML answer, in one comparable form: every
// leaf a string, attribute members ("@name") and text members ("#text" of a reference, its "value") under
// their JSON names, a one-element array the element itself, decimal numbers in their shortest form, and
// nothing for null, "", {} or [] (XML has no distinct form for those).
JsonPtr canonical(const json_t* value) {
  // Each level is rebuilt from the canonical form of its members, so a member that comes to
  // nothing vanishes from its parent too: {"a":{"b":""}} ends as null.
  if (json_is_object(value)) {
    JsonPtr out(json_object());
    const char* key;
    json_t* member;
    // The jansson iterator takes a non-const pointer; the loop only reads the tree.
    json_object_foreach(const_cast<json_t*>(value), key, member) {
      std::string name = key;
      // The namespace has no counterpart in the JSON answer, so keeping it would make every pair
      // unequal; the test checks it on the root by itself.
      if (name == "@xmlns") continue;
      // <CustomerRef name="A">62</CustomerRef> is read as {"@name":"A","#text":"62"} and becomes
      // {"name":"A","value":"62"}, the form JSON gives a reference.
      if (name == "#text") name = "value";
      if (!name.empty() && name[0] == '@') name.erase(0, 1);
      JsonPtr kept = canonical(member);
      // json_object_set takes a reference of its own, so `kept` can release its own at the end of
      // the pass.
      if (kept) json_object_set(out.get(), name.c_str(), kept.get());
    }
    if (json_object_size(out.get()) == 0) return nullptr;
    // A reference with nothing beside its value is that value as text in XML.
    if (json_object_size(out.get()) == 1 && json_object_get(out.get(), "value"))
      return qbo_emulator::json_ref(json_object_get(out.get(), "value"));
    return out;
  }
  // Elements that come to nothing are dropped before the size is looked at, so ["", "x"] is
  // treated as the one-element list ["x"].
  if (json_is_array(value)) {
    JsonPtr out(json_array());
    size_t index;
    json_t* item;
    json_array_foreach(value, index, item) {
      JsonPtr kept = canonical(item);
      if (kept) json_array_append(out.get(), kept.get());
    }
    if (json_array_size(out.get()) == 0) return nullptr;
    // One <Line> element reads the same whether it stands for a list or for a single member, so
    // the JSON side has to give up its array as well.
    if (json_array_size(out.get()) == 1) return qbo_emulator::json_ref(json_array_get(out.get(), 0));
    return out;
  }
  // Room enough for either format: %lld needs at most 20 characters and %.15g at most 22, before
  // the closing null.
  char buffer[40];
  if (json_is_string(value)) {
    if (json_string_length(value) == 0) return nullptr;
    // XML writes money with two decimals ("550.00"), JSON's reader keeps only the number (550).
    double number = 0;
    std::string text = json_string_value(value);
    // Only text with a decimal point is rewritten, so an Id such as "007" keeps its zeros.
    // "550.00" parses to 550 and prints as "550", which is also what the integer and real branches
    // below make of 550.
    if (text.find('.') != std::string::npos && qbo_emulator::parse_number(text, &number)) {
      std::snprintf(buffer, sizeof buffer, "%.15g", number);
      return JsonPtr(json_string(buffer));
    }
    return qbo_emulator::json_ref(const_cast<json_t*>(value));
  }
  if (json_is_integer(value)) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(json_integer_value(value)));
  } else if (json_is_real(value)) {
    std::snprintf(buffer, sizeof buffer, "%.15g", json_real_value(value));
  } else if (json_is_boolean(value)) {
    return JsonPtr(json_string(json_is_true(value) ? "true" : "false"));
  } else {
    // JSON null ends here, and so does a null pointer, since the jansson type checks are false for
    // it.
    return nullptr;
  }
  return JsonPtr(json_string(buffer));
}

// The member names at every level of a tree, values left out: the shape of an answer.
JsonPtr shape(const json_t* value) {
  // Arrays count as leaves here: their elements' member names are not compared, and an array and a
  // string have the same shape.
  if (!json_is_object(value)) return JsonPtr(json_null());
  JsonPtr out(json_object());
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(value), key, member) {
    // json_object_set_new takes over the reference it is given, hence release(); with get() the
    // child would be freed twice.
    json_object_set_new(out.get(), key, shape(member).release());
  }
  return out;
}

// Adds one request helper to the shared fixture, so that a case can vary the Accept header or the
// token and leave the rest alone.
class XmlAnswerTest : public EmulatorTest {
 protected:
  // `params` is used only for GET and `body` only for the other methods, which are all sent as
  // POST. An empty `token` means the fixture's valid one, so a missing token cannot be tested
  // through this helper.
  Answer ask(const std::string& method, const std::string& resource, const httplib::Params& params,
             const std::string& body, const char* accept, const std::string& token = "") {
    httplib::Headers headers = {{"Authorization", "Bearer " + (token.empty() ? access_token_ : token)},
                                {"Accept", accept}};
    return method == "GET" ? get(api(resource), params, headers)
                           : post(api(resource), body, "application/json", headers);
  }
};

TEST_F(XmlAnswerTest, XmlAnswersHoldTheSameValuesAsJsonAnswers) {
  // Something for change data capture to find, and a moment before it.
  Answer clock = post("/_emulator/clock", "{\"advanceSeconds\":0}");
  JsonPtr now = clock.json();
  // The start of the window is taken from the emulator's clock, which requests can move, and not
  // from the host's. It lies 3600 * 1000 ms, one hour, before that clock's present.
  int64_t now_ms = 0;
  ASSERT_TRUE(qbo_emulator::parse_iso_time(str(now.get(), "now"), 0, &now_ms)) << clock.body;
  std::string since = qbo_emulator::Clock().format(now_ms - 3600 * 1000);
  // This customer falls inside the window, and its &, <, > and quotes must come through XML
  // escaping and reading unchanged for the trees to match.
  ASSERT_EQ(api_post("customer", R"({"DisplayName":"Fern & <Sons>","Notes":"a \"quoted\" note"})").status,
            200);

  // Every case is sent twice, once per format, so a new one must leave the data as it was, or the
  // second answer will differ for that reason alone.
  struct Case {
    const char* what;
    std::string method, resource;
    httplib::Params params;
    std::string body;
    std::string token;
  } cases[] = {
      {"a query page", "GET", "query", {{"query", "select * from Customer maxresults 5"}}, "", ""},
      {"a count", "GET", "query", {{"query", "select count(*) from Customer"}}, "", ""},
      {"a page past the end", "GET", "query", {{"query", "select * from Term startposition 900"}}, "", ""},
      {"invoices with lines", "GET", "query", {{"query", "select * from Invoice"}}, "", ""},
      {"a query fault", "GET", "query", {{"query", "select * from Nothing"}}, "", ""},
      {"a read fault", "GET", "customer/999999", {}, "", ""},
      {"company information", "GET", std::string("companyinfo/") + kSandboxRealm, {}, "", ""},
      {"change data capture",
       "GET",
       "cdc",
       {{"entities", "Customer,Estimate"}, {"changedSince", since}},
       "",
       ""},
      {"a batch",
       "POST",
       "batch",
       {},
       R"({"BatchItemRequest":[{"bId":"1","Query":"select * from Item"},{"bId":"2","Query":"select * from X"},
           {"bId":"3","operation":"delete","Invoice":{"Id":"999999","SyncToken":"0"}}]})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer json = ask(c.method, c.resource, c.params, c.body, "application/json", c.token);
    Answer xml = ask(c.method, c.resource, c.params, c.body, "application/xml", c.token);
    EXPECT_EQ(xml.status, json.status);
    // rfind with position 0 tests for a prefix, so parameters after the media type are allowed.
    EXPECT_EQ(xml.headers.find("Content-Type")->second.rfind("application/xml", 0), 0u);
    JsonPtr from_json = json.json();
    JsonPtr from_xml = read_xml(xml.body);
    // A failed ASSERT leaves the whole test, not just this case, which keeps the null trees from
    // being used below.
    ASSERT_NE(from_json, nullptr) << json.body;
    ASSERT_NE(from_xml, nullptr) << xml.body;
    // XML wraps the answer in IntuitResponse, while JSON has the same members at the top level, so
    // this element is compared with the whole JSON tree. The pointer is borrowed and valid only
    // while `from_xml` lives.
    json_t* root = json_object_get(from_xml.get(), "IntuitResponse");
    ASSERT_TRUE(json_is_object(root)) << xml.body;
    EXPECT_EQ(str(root, "@xmlns"), "http://schema.intuit.com/finance/v3");
    EXPECT_FALSE(str(root, "@time").empty());
    // The two answers come from separate requests and may carry different times, so the time is
    // removed from both once its presence in the XML has been checked.
    json_object_del(from_json.get(), "time");
    json_object_del(root, "@time");
    JsonPtr want = canonical(from_json.get());
    JsonPtr got = canonical(root);
    // json_equal is false when given null, so an answer whose canonical form is nothing needs its
    // own test: then both sides must be null.
    EXPECT_TRUE(want ? json_equal(want.get(), got.get()) : !got)
        << "JSON: " << qbo_emulator::dump_json(want.get()) << "\nXML: " << qbo_emulator::dump_json(got.get())
        << "\n"
        << xml.body;
  }
}

TEST_F(XmlAnswerTest, FaultsAndPagesHaveTheRecordedXmlShape) {
  JsonPtr recorded = read_xml(sample_text("fault_500_system_fault.xml"));
  Answer fault = ask("GET", "customer/999999", {}, "", "application/xml");
  ASSERT_EQ(fault.status, 400);
  JsonPtr ours = read_xml(fault.body);
  // Only names are compared, so a sample recorded for another status and message can serve as the
  // model for this 400 fault.
  EXPECT_TRUE(json_equal(shape(ours.get()).get(), shape(recorded.get()).get()))
      << fault.body << "\n"
      << qbo_emulator::dump_json(recorded.get());
  // Only the text before the first newline is compared, as the faults below it differ.
  EXPECT_EQ(fault.body.substr(0, fault.body.find('\n')),
            sample_text("fault_429_throttle.xml").substr(0, sample_text("fault_429_throttle.xml").find('\n')))
      << "the recorded XML declaration";

  // A page: the entities as repeated elements of QueryResponse, the paging members as its attributes, the
  // entity's domain and sparse as attributes, a reference's name as an attribute of its value.
  Answer page =
      ask("GET", "query", {{"query", "select * from Customer maxresults 3"}}, "", "application/xml");
  ASSERT_EQ(page.status, 200);
  // Searched for in the raw text because canonical() strips the "@" and would not notice an
  // attribute turned into a child element.
  EXPECT_NE(page.body.find("<QueryResponse startPosition=\"1\" maxResults=\"3\"><Customer domain=\"QBO\" "
                           "sparse=\"false\">"),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("<CurrencyRef name=\"United States Dollar\">USD</CurrencyRef>"),
            std::string::npos);
  JsonPtr read = read_xml(page.body);
  const json_t* customers = json_object_get(
      json_object_get(json_object_get(read.get(), "IntuitResponse"), "QueryResponse"), "Customer");
  // json_array_size gives 0 for anything but an array, so this also proves that the repeated
  // Customer elements were read as a list.
  EXPECT_EQ(json_array_size(customers), 3u);

  // Markup characters in text are escaped.
  JsonPtr created = api_post("customer", R"({"DisplayName":"Fern & <Sons>"})").json();
  std::string id = str(json_object_get(created.get(), "Customer"), "Id");
  Answer escaped = ask("GET", "customer/" + id, {}, "", "application/xml");
  // Looks at the bytes sent, since reading the XML would turn the entities back into plain
  // characters.
  EXPECT_NE(escaped.body.find("<DisplayName>Fern &amp; &lt;Sons&gt;</DisplayName>"), std::string::npos)
      << escaped.body;

  // Without an Accept header naming XML first, the answer stays JSON.
  for (const char* accept : {"application/json", "application/json, application/xml", "*/*"}) {
    Answer answer = ask("GET", "customer/58", {}, "", accept);
    // An exact match, charset included, whereas the XML type below must come without one.
    EXPECT_EQ(answer.headers.find("Content-Type")->second, "application/json;charset=utf-8") << accept;
  }
  // text/xml selects XML too, but the answer is labelled application/xml.
  EXPECT_EQ(
      ask("GET", "customer/58", {}, "", "text/xml, application/json").headers.find("Content-Type")->second,
      "application/xml");
}

// The names of the child elements of the first `entity` element of `xml`, in their order.
std::vector<std::string> child_elements(const std::string& xml, const std::string& entity) {
  std::vector<std::string> names;
  // The space after the name keeps "Invoice" from matching a longer element name, and means that
  // the entity must carry an attribute to be found; otherwise the list is empty.
  size_t at = xml.find("<" + entity + " ");
  if (at == std::string::npos) return names;
  at = xml.find('>', at) + 1;
  int depth = 0;
  while (at < xml.size()) {
    size_t open = xml.find('<', at);
    if (open == std::string::npos) break;
    size_t close = xml.find('>', open);
    // The tag without its brackets, for example "/Id" or "CurrencyRef name=\"...\"". This simple
    // scan relies on there being no raw ">" inside an attribute value.
    std::string tag = xml.substr(open + 1, close - open - 1);
    at = close + 1;
    if (tag[0] == '/') {
      // `depth` counts the open elements below the entity. A closing tag at depth 0 is the
      // entity's own and ends the scan; any other goes up one level.
      if (depth-- == 0) break;
      continue;
    }
    // In <Id>1</Id><Line><Id>2</Id></Line> the first Id and Line are met at depth 0 and listed,
    // while the inner Id is met at depth 1 and skipped.
    if (depth == 0) names.push_back(tag.substr(0, tag.find_first_of(" /")));
    // A self-closing element has no closing tag to bring the depth down again, so it must not
    // raise it.
    if (tag.back() != '/') ++depth;
  }
  return names;
}

TEST_F(XmlAnswerTest, CreatedEntitiesComeInSchemaOrderWithMoneyAsRecorded) {
  Answer created =
      post(api("invoice"), R"({"CustomerRef":{"value":"62"},"Line":[{"Amount":80,
      "DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"Qty":2,"ItemRef":{"value":"7"},"UnitPrice":40}}]})",
           "application/json", {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/xml"}});
  ASSERT_EQ(created.status, 200) << created.body;
  // 2 times 40 gives 80, sent as a bare number and returned with two decimals in the amounts,
  // while TotalTax, UnitPrice and Qty stay bare. canonical() treats 80.00 and 80 as equal, so only
  // the text can show this.
  for (const char* text : {"<Amount>80.00</Amount>", "<TotalAmt>80.00</TotalAmt>", "<Balance>80.00</Balance>",
                           "<TotalTax>0</TotalTax>", "<UnitPrice>40</UnitPrice>", "<Qty>2</Qty>"})
    EXPECT_NE(created.body.find(text), std::string::npos) << text << "\n" << created.body;
  // Line stands twice although the request holds one line: the answer adds another.
  const std::vector<std::string> invoice = {"Id",
                                            "SyncToken",
                                            "MetaData",
                                            "DocNumber",
                                            "TxnDate",
                                            "CurrencyRef",
                                            "Line",
                                            "Line",
                                            "TxnTaxDetail",
                                            "CustomerRef",
                                            "BillAddr",
                                            "ShipAddr",
                                            "DueDate",
                                            "TotalAmt",
                                            "ApplyTaxAfterDiscount",
                                            "PrintStatus",
                                            "EmailStatus",
                                            "Balance",
                                            "AllowIPNPayment",
                                            "AllowOnlinePayment",
                                            "AllowOnlineCreditCardPayment",
                                            "AllowOnlineACHPayment"};
  // Comparing whole vectors also fails on an extra, missing or repeated element, not just on a
  // wrong order.
  EXPECT_EQ(child_elements(created.body, "Invoice"), invoice) << created.body;
  // The request gave Qty, ItemRef, UnitPrice, so the order expected here cannot be a copy of the
  // order sent.
  EXPECT_NE(created.body.find("<SalesItemLineDetail><ItemRef name=\"Installation\">7</ItemRef><UnitPrice>40"
                              "</UnitPrice><Qty>2</Qty><TaxCodeRef>NON</TaxCodeRef></SalesItemLineDetail>"),
            std::string::npos)
      << "nested objects in their schema's order too: " << created.body;

  Answer customer = post(api("customer"), R"({"DisplayName":"Ordered Elements"})", "application/json",
                         {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/xml"}});
  ASSERT_EQ(customer.status, 200) << customer.body;
  // The order belongs to the entity type: CurrencyRef comes near the end here but ahead of the
  // lines in an invoice.
  const std::vector<std::string> person = {"Id",
                                           "SyncToken",
                                           "MetaData",
                                           "FullyQualifiedName",
                                           "DisplayName",
                                           "PrintOnCheckName",
                                           "Active",
                                           "DefaultTaxCodeRef",
                                           "Taxable",
                                           "Job",
                                           "BillWithParent",
                                           "Balance",
                                           "BalanceWithJobs",
                                           "CurrencyRef",
                                           "PreferredDeliveryMethod"};
  EXPECT_EQ(child_elements(customer.body, "Customer"), person) << customer.body;
}

TEST_F(XmlAnswerTest, RefusedTokensGetTheXmlAuthenticationFaultWhenXmlIsAskedFor) {
  JsonPtr expired = issue_tokens("sandbox", -10);
  struct Case {
    const char* what;
    std::string token;
    bool expired;
  } cases[] = {{"unknown token", "nope", false}, {"expired token", str(expired.get(), "access_token"), true}};
  // Both tokens must be non-empty, or ask() would put the valid one in their place.
  for (const Case& c : cases) {
    Answer answer = ask("GET", "customer/58", {}, "", "application/xml", c.token);
    EXPECT_EQ(answer.status, 401) << c.what;
    JsonPtr read = read_xml(answer.body);
    // A single Error element is read as an object, so its members are taken directly, without the
    // array index a JSON fault needs.
    const json_t* error =
        json_object_get(json_object_get(json_object_get(read.get(), "IntuitResponse"), "Fault"), "Error");
    EXPECT_EQ(str(error, "@code"), "3200") << answer.body;
    EXPECT_EQ(str(error, "Message"), "message=AuthenticationFailed; errorCode=003200; statusCode=401");
    // Compares two truth values: the Detail must begin with this text for the expired token and
    // must not for the unknown one.
    EXPECT_EQ(str(error, "Detail").rfind("Token expired: ", 0) == 0, c.expired) << answer.body;
    EXPECT_EQ(answer.headers.find("WWW-Authenticate")->second,
              "Bearer realm=\"Intuit\", error=\"invalid_token\"");
  }
}

}  // namespace
}  // namespace emulator_test
