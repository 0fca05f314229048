// Reading responses loaded as documents, through the host.
#include <cstdio>

#include "tests/plugin/plugin_fixture.h"

namespace {

// The customers differ on purpose: the first has an email, the second a phone, the third a null
// balance and neither Active nor any contact field.
const char kQueryAnswer[] = R"({"QueryResponse":{"Customer":[
  {"Id":"1","DisplayName":"Amy's Bird Sanctuary","Balance":239.5,"Active":true,
   "PrimaryEmailAddr":{"Address":"birds@example.com"},"BillAddr":{"City":"Bayshore"}},
  {"Id":"2","DisplayName":"Bill's Windsurf Shop","Balance":85,"Active":false,"PrimaryPhone":{"FreeFormNumber":"(415) 444-6538"}},
  {"Id":"3","DisplayName":"Cool Cars","Balance":null,"Notes":"x"}],
  "startPosition":1,"maxResults":3},"time":"2024-03-05T09:07:03.123-08:00"})";

// The amounts are JSON numbers, one of them 3.0, to show how numbers are turned into text;
// EmptyList is there for opening a related record that has no rows.
const char kInvoice[] = R"({"Invoice":{"Id":"130","DocNumber":"1037","TxnDate":"2024-03-05",
  "CustomerRef":{"value":"3","name":"Cool Cars"},
  "Line":[{"Id":"1","Amount":100.5},{"Id":"2","Amount":1234567.89},{"Id":"3","Amount":3.0}],
  "MetaData":{"CreateTime":"2024-03-05T09:07:03-08:00"},"EmptyList":[]},"time":"2024-03-05T09:07:03.123-08:00"})";

// Loads documents as responses and walks them with the plugin's own cursor, which stays where the
// last call left it, so reads depend on the opens and closes before them.
class ReadingTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    LoadPlugin();
  }
  // Reads from the record that is open at the time of the call.
  std::string Field(const std::string& name) { return Call("KVTL_RsGetFirstFieldValue", {name}); }
};

TEST_F(ReadingTest, WalksTheEntitiesOfASavedQueryAnswer) {
  ASSERT_EQ(Call("KVTL_RsUseJSON", {kQueryAnswer}), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");  // the QueryResponse object
  EXPECT_EQ(Field("maxResults"), "3");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Customer"}), "0");
  struct Row {
    const char* name;
    // One column serves two fields: the phone for the second row, the email for the others.
    const char* phoneOrEmail;
    const char* balance;
    const char* active;
  };
  // Null and missing fields both read as an empty text, so the third row cannot tell them apart.
  const Row rows[] = {{"Amy's Bird Sanctuary", "birds@example.com", "239.5", "true"},
                      {"Bill's Windsurf Shop", "(415) 444-6538", "85", "false"},
                      {"Cool Cars", "", "", ""}};
  for (size_t i = 0; i < 3; ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(Field("displayname"), row.name);
    // The field is an object in the document, yet the answer is the address or number inside it.
    // The name is matched without regard to case.
    EXPECT_EQ(Field(i == 1 ? "PrimaryPhone" : "PRIMARYEMAILADDR"), row.phoneOrEmail);
    EXPECT_EQ(Field("Balance"), row.balance);
    EXPECT_EQ(Field("Active"), row.active);
    // Moving on from the first and second customers gives "0"; from the third it gives "END".
    EXPECT_EQ(Call("KVTL_RsOpenNextRelatedRecord"), i < 2 ? "0" : "END");
  }
  EXPECT_EQ(Field("DisplayName"), "Cool Cars");  // the cursor stays on the last one
  // Closing goes back to the QueryResponse object, whose maxResults can then be read again.
  EXPECT_EQ(Call("KVTL_RsCloseRelatedRecord"), "0");
  EXPECT_EQ(Field("maxResults"), "3");
}

TEST_F(ReadingTest, WalksAnInvoiceAndItsLines) {
  ASSERT_EQ(Call("KVTL_RsUseJSON", {kInvoice}), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("docnumber"), "1037");
  EXPECT_EQ(Field("CustomerRef::value"), "3");
  // The path reaches a plain value at "name", and the step after it is ignored.
  EXPECT_EQ(Field("CustomerRef::name::ignored"), "Cool Cars");
  // An object without a wrapped value of its own is returned as JSON text.
  EXPECT_EQ(Field("CustomerRef"), R"({"value": "3", "name": "Cool Cars"})");
  EXPECT_EQ(Field("NoSuchField"), "");
  EXPECT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"line"}),
            "!!ERROR!!");  // related names are case-sensitive
  EXPECT_EQ(Status(),
            "CODE: -504\nSEVERITY: Error\nMESSAGE: Related record does not exist.\nSOURCE: "
            "KVTL_RsOpenFirstRelatedRecord");
  // The refused open above left the invoice open, so the right name can be opened from the same
  // place.
  ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Line"}), "0");
  std::vector<std::string> amounts;
  std::string step;
  // The first line is already open, so it is read before the cursor moves. An error marker would
  // end the loop as well, which is why the last answer is checked afterwards.
  do {
    amounts.push_back(Field("Amount"));
    step = Call("KVTL_RsOpenNextRelatedRecord");
  } while (step == "0");
  EXPECT_EQ(step, "END");
  // 3.0 is read as "3", and 1234567.89 comes out in full, without an exponent.
  EXPECT_EQ(amounts, (std::vector<std::string>{"100.5", "1234567.89", "3"}));
  EXPECT_EQ(Call("KVTL_RsCloseRelatedRecord"), "0");
  EXPECT_EQ(Field("Id"), "130");
  // An empty array opens nothing: fields are still read from the invoice.
  EXPECT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"EmptyList"}), "0");
  EXPECT_EQ(Field("Id"), "130");
  // The next top-level record of a single-entity answer is its next member.
  EXPECT_EQ(Call("KVTL_RsOpenNextRecord"), "0");
}

TEST_F(ReadingTest, CountResultAndCountDocuments) {
  EXPECT_EQ(Call("KVTL_RsUseJSON", {R"({"QueryResponse":{"totalCount":42},"time":"x"})"}), "0");
  EXPECT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("totalCount"), "42");
  // No count has been executed: the counted number is still unset.
  EXPECT_EQ(Field("CountResult"), "-1");
  // The name only has to contain "countresult", in any case, to be answered with the counted
  // number instead of a field of the document.
  EXPECT_EQ(Field("mycountresultfield"), "-1");
}

TEST_F(ReadingTest, FieldsBeforeAnyRecordIsOpen) {
  EXPECT_EQ(Field("Id"), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -504\nSEVERITY: Error\nMESSAGE: No request executed or response not loaded.\nSOURCE: "
            "KVTL_RsGetFirstFieldValue");
  EXPECT_EQ(Call("KVTL_RsOpenFirstRecord"), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -504\nSEVERITY: Error\nMESSAGE: KVTL_RqExecute not called or no records available.\nSOURCE: "
      "KVTL_RsOpenFirstRecord");
  ASSERT_EQ(Call("KVTL_RsUseJSON", {kInvoice}), "0");
  // Loading a document opens no record; KVTL_RsOpenFirstRecord has to come first.
  EXPECT_EQ(Field("Id"), "!!ERROR!!");
  EXPECT_EQ(Field("TxnDate"), "");  // the marker does not parse as a date
}

TEST_F(ReadingTest, BadDocumentsFailAndLeaveAnEmptyResponse) {
  // Plain words, a cut-off object, an empty text and a lone surrogate escape.
  const std::string invalid[] = {"not json", "{\"a\":", "", "{\"a\":\"\\ud800\"}"};
  for (const std::string& text : invalid) {
    EXPECT_EQ(Call("KVTL_RsUseJSON", {text}), "!!ERROR!!") << text;
    EXPECT_EQ(Call("KVTL_RsOpenFirstRecord"), "!!ERROR!!");
    // The message differs from the one given when nothing was ever loaded: the failed load is
    // remembered.
    EXPECT_EQ(Status(),
              "CODE: -504\nSEVERITY: Error\nMESSAGE: Document not loaded\nSOURCE: KVTL_RsOpenFirstRecord");
  }
  // An unclosed element, no element at all and an unquoted attribute. The response and request
  // loaders have to refuse the same texts.
  for (const std::string& text :
       {std::string("<a><b></a>"), std::string("plain text"), std::string("<a x=1/>")}) {
    EXPECT_EQ(Call("KVTL_RsUseXML", {text}), "!!ERROR!!") << text;
    EXPECT_EQ(Call("KVTL_RqUseXML", {text}), "!!ERROR!!") << text;
  }
  // Nesting this deep must come back as an error instead of using up the stack.
  EXPECT_EQ(Call("KVTL_RsUseJSON", {std::string(200000, '[')}), "!!ERROR!!");
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_EQ(Call("KVTL_RsUseXML", {deep}), "!!ERROR!!");
}

TEST_F(ReadingTest, LargeDocument) {
  std::string big = "{\"QueryResponse\":{\"Customer\":[";
  // A row is a little under 500 bytes, so 50 MB takes more than 100,000 of them.
  const std::string row =
      R"({"Id":"1","DisplayName":"Customer with a reasonably long display name","Notes":")" +
      std::string(400, 'n') + "\"}";
  while (big.size() < 50u * 1024 * 1024) big += row + ",";
  // The last row is added without a comma, since a trailing one would make the array invalid.
  big += row + "]}}";
  ASSERT_EQ(Call("KVTL_RsUseJSON", {big}), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Customer"}), "0");
  EXPECT_EQ(Field("Id"), "1");
}

TEST_F(ReadingTest, XmlDocuments) {
  ASSERT_EQ(
      Call("KVTL_RsUseXML", {"<?xml version=\"1.0\"?><!-- c --><Invoice><Id>7</Id><Line><Amount>1.50</Amount>"
                             "</Line><Line><Amount>2</Amount></Line></Invoice>"}),
      "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("Id"), "7");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Line"}), "0");
  // XML has no number type, so "1.50" keeps its zero, unlike the amounts of a JSON document.
  EXPECT_EQ(Field("Amount"), "1.50");
  EXPECT_EQ(Call("KVTL_RsOpenNextRelatedRecord"), "0");
  EXPECT_EQ(Field("Amount"), "2");
  ASSERT_EQ(Call("KVTL_RqUseXML", {"<Customer a=\"1\"><DisplayName>A &amp; B</DisplayName></Customer>"}),
            "0");
  // The request is given back as JSON text, with the attribute as a member named "@a" and the
  // entity &amp; decoded.
  EXPECT_EQ(Call("KVTL_SGetXML", {"rq"}), R"({"Customer": {"@a": "1", "DisplayName": "A & B"}})");
  // The walked response was replaced, the last received response was not.
  EXPECT_EQ(Call("KVTL_SGetJSON", {"response"}), "No response loaded.");
}

TEST_F(ReadingTest, ChangeDataCaptureResponsesAreNotWalked) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "ChangeDataCapture"}), "0");
  ASSERT_EQ(Call("KVTL_RsUseJSON", {R"({"CDCResponse":[{"QueryResponse":[{"Invoice":[{"Id":"1"}]}]}]})"}),
            "0");
  // The text stops after "SOURCE: " so that the name of the refused call can be added to it.
  const std::string refusal =
      "CODE: -504\nSEVERITY: Error\nMESSAGE: Unable to process contents of a CDC request. Please use native "
      "FileMaker "
      "JSON parsing for processing the request.\nSOURCE: ";
  EXPECT_EQ(Call("KVTL_RsOpenFirstRecord"), "!!ERROR!!");
  EXPECT_EQ(Status(), refusal + "KVTL_RsOpenFirstRecord");
  EXPECT_EQ(Call("KVTL_RsCloseRelatedRecord"), "!!ERROR!!");
  EXPECT_EQ(Field("Id"), "!!ERROR!!");
  EXPECT_EQ(Status(), refusal + "KVTL_RsGetFirstFieldValue");
}

// Date fields are written in the host's locale and time zone: each case runs the host program with its
// own environment.
TEST(DateFields, LocaleAndTimeZone) {
  ScratchDir dir("quillmark-dates");
  const std::string script = dir.File("dates.fmscript");
  {
    // The inner block closes the stream, so the script is completely written before the host
    // program reads it.
    std::ofstream out(script);
    out << "$doc = KVTL_RsUseJSON ( $json )\n"
           "KVTL_RsOpenFirstRecord\n"
           "KVTL_RsGetFirstFieldValue ( \"MetaData::CreateTime\" )\n"
           "KVTL_RsGetFirstFieldValue ( \"TxnDate\" )\n"
           "KVTL_RsGetFirstFieldValue ( \"StartTime\" )\n"
           "KVTL_RsGetFirstFieldValue ( \"EndTime\" )\n"
           "KVTL_RsGetFirstFieldValue ( \"AllowTime\" )\n";
  }
  const std::string json = dir.File("doc.json");
  {
    std::ofstream out(json);
    out << R"({"TimeActivity":{"MetaData":{"CreateTime":"2024-03-05T09:07:03-08:00"},"TxnDate":"2024-03-05",
      "StartTime":"2024-03-05T09:07:03.250Z","EndTime":"2024-03-05T09:07:03-08:00","AllowTime":true}})";
  }
  struct Row {
    const char* locale;
    const char* zone;
    std::vector<std::string> lines;
  };
  // CreateTime is 17:07 UTC: 9:07 AM in Los Angeles, 18:07 in Berlin. TxnDate has no time and
  // gives midnight in both zones without a shift. StartTime is 09:07 UTC, hence 1:07 AM and 10:07.
  // EndTime, with an offset but no fraction, and AllowTime, which holds true, give an empty text.
  const Row rows[] = {
      {"en_US", "America/Los_Angeles", {"3/5/24 9:07 AM", "3/5/24 12:00 AM", "3/5/24 1:07 AM", "", ""}},
      {"de_DE", "Europe/Berlin", {"05.03.24 18:07", "05.03.24 00:00", "05.03.24 10:07", "", ""}},
  };
  for (const Row& row : rows) {
    // TZ is set in front of the command, so it applies to the host program alone and not to this
    // test process.
    std::string command = std::string("TZ=") + row.zone + " " + FMHOST_BINARY + " --bundle " +
                          QUILLMARK_BUNDLE_DIR + " --locale " + row.locale + " --var-file json=" + json +
                          " " + script + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> values;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
      std::string line = buffer;
      size_t eq = line.find(" = \"");
      // Only the lines of field reads count; those for loading and opening are passed over.
      if (line.find("KVTL_RsGetFirstFieldValue") == std::string::npos || eq == std::string::npos) continue;
      // The mark between call and value is 4 characters long, so the value starts at eq + 4 and
      // runs to the last quote of the line. For an empty value both positions are the same and the
      // length is 0.
      values.push_back(line.substr(eq + 4, line.rfind('"') - eq - 4));
    }
    // pclose waits for the program and returns its status; 0 means that it ended normally without
    // an error code.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(values, row.lines) << row.locale;
  }
}

}  // namespace
