// Executing composed requests through the host against the emulator: the query text that goes out, the
// URL and method of every operation, answers loaded as responses, faults, and transport failures.
#include <jansson.h>

#include <ctime>

#include "platform/text/percent.h"
#include "tests/qbo/client_fixture.h"

namespace {

// The decoded query text of a recorded query request ("query=…&minorversion=…").
std::string SentQuery(const RecordedRequest& r) {
  // The text is escaped on the wire, so an ampersand inside it cannot be taken for this separator.
  // For "query=a%20b&minorversion=55" end is 11, and the five characters from index 6, "a%20b",
  // decode to "a b".
  size_t end = r.query.find("&minorversion=");
  // Anything else comes back as readable text, so the caller's comparison fails and shows what was
  // sent instead.
  if (r.query.rfind("query=", 0) != 0 || end == std::string::npos) return "<not a query: " + r.query + ">";
  return text::PercentDecode(r.query.substr(6, end - 6));
}

std::string Company(const std::string& realm) {
  return "/production/v3/company/" + realm;
}

// Calls go through the host by function name, with strings in and out: "0" is success and
// "!!ERROR!!" failure, after which Status() gives the error record.
class ExecutionTest : public SessionTest {
 protected:
  std::string Set(const std::string& field, const std::string& value) {
    return Call("KVTL_RqSetFieldValue", {field, value});
  }
  std::string Field(const std::string& name) { return Call("KVTL_RsGetFirstFieldValue", {name}); }
};

// Each row: the query text given (none: the composed default) and the text that is sent.
TEST_F(ExecutionTest, PagingClausesAreAppendedOnce) {
  struct Row {
    std::string given;
    std::string sent;
  };
  // Each clause is looked for by its word, in any letter case and anywhere in the text. So
  // 'maxresults' as a quoted name already keeps MAXRESULTS from being added, and a query that has
  // only MaxResults gets STARTPOSITION behind it. Without a given text the entity name appears in
  // capitals.
  const Row rows[] = {
      {"", "SELECT * FROM CUSTOMER STARTPOSITION 0 MAXRESULTS 500"},
      {"SELECT * FROM Customer WHERE DisplayName = 'maxresults'",
       "SELECT * FROM Customer WHERE DisplayName = 'maxresults' STARTPOSITION 0"},
      {"SELECT * FROM Customer MaxResults 5", "SELECT * FROM Customer MaxResults 5 STARTPOSITION 0"},
      {"select * from customer startposition 1 maxresults 5",
       "select * from customer startposition 1 maxresults 5"},
      {"SELECT * FROM Customer startPosition 2", "SELECT * FROM Customer startPosition 2 MAXRESULTS 500"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    // The empty row leaves QueryString unset, so that the query is composed from the entity alone.
    if (!row.given.empty()) {
      ASSERT_EQ(Set("QueryString", row.given), "0");
    }
    for (int run = 0; run < 2; ++run) {  // executing again sends the same text
      // The result is ignored because some of these queries may find nothing or be refused; only
      // the request that went out matters here.
      Call("KVTL_RqExecute");
      RecordedRequest r = LastRequest();
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.path, Company(tokens_.realmId) + "/query");
      EXPECT_EQ(SentQuery(r), row.sent);
    }
  }
  // The wire form: the text escaped byte by byte, then the minor version.
  EXPECT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  // Set after the request was started and still used when it is executed: 65 goes out in place of
  // the 55 that other tests see.
  ASSERT_EQ(Call("KVTL_SSetMinorVersion", {"65"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_EQ(LastRequest().query,
            "query=SELECT%20%2A%20FROM%20CUSTOMER%20STARTPOSITION%200%20MAXRESULTS%20500&minorversion=65");
  EXPECT_EQ(LastRequest().header("authorization"), "Bearer " + tokens_.accessToken);
  // The request document shows what was sent.
  EXPECT_EQ(Call("KVTL_SGetJSON", {"rq"}),
            "{ \"QueryString\": \"SELECT * FROM CUSTOMER STARTPOSITION 0 MAXRESULTS 500\" }");
}

// The paging fields set the numbers of the appended clauses; a value without leading digits gives 0.
TEST_F(ExecutionTest, PagingFields) {
  struct Row {
    const char* startPosition;
    const char* maxResults;
    std::string sent;
  };
  // Only leading digits count: "25 rows" gives 25, and "abc" has none and gives 0. Values that do
  // not parse are accepted by the setter, not refused.
  const Row rows[] = {
      {"11", "1000", "SELECT * FROM CUSTOMER STARTPOSITION 11 MAXRESULTS 1000"},
      {"abc", "25 rows", "SELECT * FROM CUSTOMER STARTPOSITION 0 MAXRESULTS 25"},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    ASSERT_EQ(Set("StartPosition", row.startPosition), "0");
    ASSERT_EQ(Set("MaxResults", row.maxResults), "0");
    Call("KVTL_RqExecute");
    EXPECT_EQ(SentQuery(LastRequest()), row.sent);
  }
}

TEST_F(ExecutionTest, QueryAnswersAreWalkedAndEmptyAnswersFail) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  // With no query text given, a field set on a query narrows it. One customer has this name, so
  // asking for the next record gives END.
  ASSERT_EQ(Set("DisplayName", "Amy Lauenstein"), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_EQ(Field("Id"), "58");  // the first record is open
  EXPECT_EQ(Call("KVTL_RsOpenNextRecord"), "END");
  std::string answer = Call("KVTL_SGetJSON", {"rs"});
  EXPECT_NE(answer.find("Amy Lauenstein"), std::string::npos) << answer;

  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Set("DisplayName", "Nobody Of That Name"), "0");
  // An answer without records is treated as a failure. It must also displace the answer loaded
  // before, or Id would still read 58 below.
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1000\nSEVERITY: Error\nMESSAGE: No records found for this query.\nSOURCE: KVTL_RqExecute");
  EXPECT_EQ(Field("Id"), "!!ERROR!!");  // no response is loaded
}

TEST_F(ExecutionTest, CountQueriesAndEntityCounts) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Set("QueryString", "SELECT COUNT(*) FROM Customer"), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  // The count is read from the service and not written into the test, so it serves as the base for
  // both comparisons that follow.
  std::string counted = Field("CountResult");
  EXPECT_EQ(Call("KVTL_SCountEntities", {"CUSTOMER"}), counted);
  // The seven customers are added in the emulator directly, behind the plug-in's back. The larger
  // count below shows that each call asks the service again and does not reuse an earlier figure.
  ASSERT_EQ(Emulator()
                .Post("/_emulator/seed", R"({"environment":"production","entity":"Customer","count":7})")
                .status,
            200);
  EXPECT_EQ(Call("KVTL_SCountEntities", {"CUSTOMER"}), std::to_string(std::stoi(counted) + 7));
  // The entity was given as CUSTOMER but is sent as Customer, and the paging clauses are appended
  // to a count as to any other query.
  RecordedRequest r = LastRequest();
  EXPECT_EQ(r.path, Company(tokens_.realmId) + "/query");
  EXPECT_EQ(r.query,
            "query=Select%20count%28%2A%29%20From%20Customer%20STARTPOSITION%200%20MAXRESULTS%20500&"
            "minorversion=55");
  EXPECT_EQ(Call("KVTL_SCountEntities", {"invoice"}), "3");

  // The number of recorded requests is taken first to show that an unknown entity is refused
  // without anything being sent.
  size_t before = Requests().size();
  EXPECT_EQ(Call("KVTL_SCountEntities", {"Deposit"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -501\nSEVERITY: Error\nMESSAGE: Invalid entity specified.\nSOURCE: KVTL_SCountEntities");
  EXPECT_EQ(Requests().size(), before);
}

TEST_F(ExecutionTest, ChangeDataCaptureHasItsOwnResource) {
  // One day back. gmtime gives UTC, which the literal "+00:00" in the format relies on.
  std::time_t since = std::time(nullptr) - 86400;
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&since));
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "ChangeDataCapture"}), "0");
  ASSERT_EQ(Set("EntityList", "Invoice,Customer"), "0");
  ASSERT_EQ(Set("ChangedSince", stamp), "0");
  EXPECT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  RecordedRequest r = LastRequest();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, Company(tokens_.realmId) + "/cdc");
  // The stamp has fixed positions, so it can be cut at its colons, 13 and 16.
  // "2024-01-02T03:04:05+00:00" gives "2024-01-02T03", "04" and "05", joined by "%3A", and the
  // offset becomes "%2B00%3A00". Hyphens stay as they are.
  std::string s = stamp;
  EXPECT_EQ(r.query, "entities=Invoice%2CCustomer&changedSince=" + s.substr(0, 13) + "%3A" + s.substr(14, 2) +
                         "%3A" + s.substr(17, 2) + "%2B00%3A00&minorversion=55");
  std::string answer = Call("KVTL_SGetJSON", {"rs"});
  EXPECT_NE(answer.find("CDCResponse"), std::string::npos) << answer;
}

// Each row: a request composed by operation, entity and fields, and the request that reaches the service.
TEST_F(ExecutionTest, EveryOperationHasItsURLAndMethod) {
  // path is what follows the company's path, and query is what remains once the request id is cut
  // off. emptyBody comes last with a default, so rows that send a body can leave it out.
  struct Row {
    std::string op, entity;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string path, query, contentType;
    bool emptyBody = false;
  };
  // Voiding depends on the entity: an invoice takes operation=void, a payment operation=update
  // with include=void. A send carries its address in the query, has no body and no minor version.
  // The path is compared in decoded form, so "13?0#x" arriving whole means that both characters
  // were escaped on the way.
  const Row rows[] = {
      {"Create",
       "Customer",
       {{"DisplayName", "Row Create"}},
       "/customer",
       "minorversion=55",
       "application/json"},
      {"Update",
       "Customer",
       {{"Id", "58"}, {"SyncToken", "0"}, {"DisplayName", "Row Update"}},
       "/customer",
       "minorversion=55",
       "application/json"},
      {"Delete",
       "Invoice",
       {{"Id", "130"}, {"SyncToken", "0"}},
       "/invoice",
       "operation=delete&minorversion=55",
       "application/json"},
      {"Void",
       "Invoice",
       {{"Id", "130"}, {"SyncToken", "0"}},
       "/invoice",
       "operation=void&minorversion=55",
       "application/json"},
      {"Void",
       "Payment",
       {{"Id", "1"}, {"SyncToken", "0"}},
       "/payment",
       "operation=update&include=void&minorversion=55",
       "application/json"},
      {"Create",
       "TaxService",
       {{"TaxCode", "Row Tax"}},
       "/taxservice/taxcode",
       "minorversion=55",
       "application/json"},
      {"Send",
       "Invoice",
       {{"Id", "130"}, {"Email", "a+b c@example.com"}},
       "/invoice/130/send",
       "sendTo=a%2Bb%20c%40example.com",
       "application/octet-stream",
       true},
      // Values in the path are escaped too: neither "?" nor "#" of an id can end the path.
      {"Send",
       "Invoice",
       {{"Id", "13?0#x"}, {"Email", "q@example.com"}},
       "/invoice/13?0#x/send",
       "sendTo=q%40example.com",
       "application/octet-stream",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op + " " + row.entity + " " + row.path);
    ASSERT_EQ(Call("KVTL_RqNew", {row.op, row.entity}), "0") << Status();
    for (const auto& [field, value] : row.fields) ASSERT_EQ(Set(field, value), "0") << Status();
    // The result is not checked, since the service may refuse a row, such as the send with the odd
    // id. What counts is the request that reached it.
    Call("KVTL_RqExecute");
    RecordedRequest r = LastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, Company(tokens_.realmId) + row.path);
    // Every write ends in a fresh request id, so that a resend of it changes nothing twice.
    std::string query = r.query;
    // Measured from the separator to the end of the query, the length must be 11 + 36 = 47, so
    // nothing may follow the id. Its value differs from run to run, which is why it is erased
    // before the comparison.
    size_t id = query.find("&requestid=");
    ASSERT_NE(id, std::string::npos) << query;
    EXPECT_EQ(query.size() - id, std::string("&requestid=").size() + 36) << query;
    query.erase(id);
    EXPECT_EQ(query, row.query);
    EXPECT_EQ(r.header("content-type"), row.contentType);
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("authorization"), "Bearer " + tokens_.accessToken);
    // The body is searched for the value of the row's last field, so a new row should end with the
    // value that tells it from others.
    if (row.emptyBody)
      EXPECT_EQ(r.body, "");
    else
      EXPECT_NE(r.body.find(row.fields.back().second), std::string::npos) << r.body;
  }
  // A send of anything but an invoice never leaves the plug-in.
  size_t before = Requests().size();
  // Starting such a request is accepted; it is the execute that refuses it.
  ASSERT_EQ(Call("KVTL_RqNew", {"Send", "Estimate"}), "0");
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(Requests().size(), before);
}

TEST_F(ExecutionTest, AnswersAreLoadedUnderTheEntityType) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Customer"}), "0");
  ASSERT_EQ(Set("DisplayName", "Loaded Answer Ltd"), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  // The record can be read right after the execute, without opening it first.
  EXPECT_EQ(Field("DisplayName"), "Loaded Answer Ltd");
  EXPECT_FALSE(Field("Id").empty());

  ASSERT_EQ(Call("KVTL_RqNew", {"Send", "Invoice"}), "0");
  ASSERT_EQ(Set("Id", "130"), "0");
  ASSERT_EQ(Set("Email", "billing@example.com"), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_EQ(Field("Id"), "130");
  // The "::" steps into a nested object: Address inside BillEmail. The value was sent in the query
  // only, so reading it here shows that it came back in the answer.
  EXPECT_EQ(Field("BillEmail::Address"), "billing@example.com");
}

// Each row: an answer of the service that is a fault, the error record it leaves, and whether it can be read
// as the response afterwards.
TEST_F(ExecutionTest, FaultsFailAndBecomeTheResponse) {
  // Builds the emulator's description of one answer. The body is often JSON itself and has to
  // travel as a string inside JSON, so json_pack does the escaping. The text from json_dumps is
  // allocated with malloc and must be freed.
  auto answer = [](int status, const std::string& body) {
    json_t* fault = json_pack("{s:i,s:s}", "status", status, "body", body.c_str());
    char* text = json_dumps(fault, JSON_COMPACT);
    std::string out = text;
    free(text);
    json_decref(fault);
    return out;
  };
  // Without a fault the plug-in can take apart, the whole body becomes the message.
  auto record = [](const std::string& message) {
    return "CODE: -1000\nSEVERITY: Error\nMESSAGE: " + message + "\nSOURCE: KVTL_RqExecute";
  };
  const std::string validation =
      R"({"Fault":{"Error":[{"Message":"Duplicate Name Exists Error","Detail":"The name supplied already exists.",)"
      R"("code":"6240"}],"type":"ValidationFault"},"time":"t"})";
  const std::string envelope =
      R"({"fault":{"error":[{"message":"message=AuthenticationFailed; errorCode=003200; statusCode=401",)"
      R"("code":"3200"}],"type":"AUTHENTICATION"}})";
  auto faultRecord = [](const std::string& message) {
    return "CODE: -1000\nSEVERITY: Error\nMESSAGE: " + message + "\nSOURCE: JSON Error";
  };
  // These three bodies arrive with status 200. They fail because of text found in them, so the
  // decision rests on the raw answer and not only on its status or structure.
  const std::string markedValue = R"({"QueryResponse":{"Customer":[{"Notes":"ErrorCode"}]}})";
  const std::string spacedFault = R"({"QueryResponse":{"Customer":[{ "Fault":"x"}]}})";
  const std::string xmlMarker = R"({"QueryResponse":{"Customer":[{"Notes":"<Fault"}]}})";
  struct Row {
    const char* what;
    std::string fault;
    std::string status;
    bool readable;
  };
  // Only the validation fault is taken apart: its code and type fill the first two lines, and
  // message and detail are joined by a blank line. The other rows keep the general code -1000 and
  // the raw body, and leave no response to read.
  const Row rows[] = {
      {"validation fault", answer(400, validation),
       "CODE: 6240\nSEVERITY: ValidationFault\nMESSAGE: Duplicate Name Exists Error\n\nThe name supplied "
       "already "
       "exists.\nSOURCE: KVTL_RqExecute",
       true},
      {"the 401 envelope carries no marker", answer(401, envelope), record(envelope), false},
      {"server error page", R"({"status":500,"contentType":"text/html","body":"<html>down</html>"})",
       record("<html>down</html>"), false},
      {"ErrorCode in a value of a good answer", answer(200, markedValue), record(markedValue), false},
      // The record of a message that names a fault is read as one, and has no source of its own.
      {"an object opening with a spaced Fault member", answer(200, spacedFault), faultRecord(spacedFault),
       false},
      {"<Fault in a value of a good answer", answer(200, xmlMarker), faultRecord(xmlMarker), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    // Queued just before the execute, so that it is this request that meets it.
    AddFault(row.fault);
    EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
    EXPECT_EQ(Status(), row.status);
    if (row.readable) {
      // A fault is walked like any other response: its own members first, then the entries of its
      // Error list as related records.
      ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
      EXPECT_EQ(Field("type"), "ValidationFault");
      ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Error"}), "0");
      EXPECT_EQ(Field("code"), "6240");
      std::string copy = Call("KVTL_SGetJSON", {"rs"});
      EXPECT_NE(copy.find("Duplicate Name Exists Error"), std::string::npos) << copy;
    }
  }
  // "Fault" where none of the markers puts it is a good answer.
  const std::string unmarked = R"({"QueryResponse":{"Customer":[{"Notes":"Faulty","Fault":"no"}]}})";
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  AddFault(answer(200, unmarked));
  EXPECT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("Fault"), "no");
  // A token the service revoked: the real envelope.
  ASSERT_EQ(Emulator()
                .Post("/_emulator/tokens/revoke", "{\"access_token\":\"" + tokens_.accessToken + "\"}")
                .status,
            200);
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  // The session is still loaded and the plug-in has not been told of the revocation, so it sends
  // the request and reports the service's refusal.
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_NE(Status().find("AuthenticationFailed"), std::string::npos) << Status();
}

TEST_F(ExecutionTest, TransportFailures) {
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  // Two connections are dropped, so a second attempt at the same request would fail as well.
  AddFault(R"({"drop":true,"count":2})");
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1005\nSEVERITY: EXCEPTION\nMESSAGE: The connection to the server was lost before its answer "
      "came.\nSOURCE: KVTL_RqExecute");
  EXPECT_EQ(Field("Id"), "!!ERROR!!");
}

// Based on ClientTest because the time limit has to be given when the plug-in starts; the test
// then loads its own session.
class ShortLimitTest : public ClientTest {};

TEST_F(ShortLimitTest, ALateAnswerCountsAsNone) {
  StartPlugin({{"exchangeTimeoutSeconds", "1"}});
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  // The delay is queued after the session has loaded, so the token test is answered in time and
  // only the query runs into the limit: three seconds against one.
  AddFault(R"({"delaySeconds":3})");
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1000\nSEVERITY: EXCEPTION\nMESSAGE: Request failed, no response received from server. Please "
      "verify the request contents and try again.\nSOURCE: KVTL_RqExecute");
}

class WithoutRequestTest : public ClientTest {};

TEST_F(WithoutRequestTest, NothingIsSentWithoutASessionOrARequest) {
  StartPlugin();
  // The session is checked before the request: with neither in place the code is -1001, and once a
  // session is loaded it is -504.
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1001\nSEVERITY: Error\nMESSAGE: Session not authenticated or begun.\nSOURCE: KVTL_RqExecute");
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
  // Taken after the load, which sends a request of its own to test the token.
  size_t before = Requests().size();
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(Status(), "CODE: -504\nSEVERITY: Error\nMESSAGE: No request started.\nSOURCE: KVTL_RqExecute");
  EXPECT_EQ(Requests().size(), before);
}

}  // namespace
