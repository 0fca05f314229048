// Batches through the host against the emulator: pages of ten, one HTTP request a page, the walk across
// pages to the end, per-item faults, a failing page, sending again, clearing the queues, the JSON texts.
#include <jansson.h>

#include "tests/qbo/client_fixture.h"

namespace {

class BatchQueueTest : public SessionTest {
 protected:
  std::string Field(const std::string& name) { return Call("KVTL_RsGetFirstFieldValue", {name}); }

  void AddCreate(const std::string& displayName) {
    ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Customer"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"DisplayName", displayName}), "0");
    ASSERT_EQ(Call("KVTL_RqAddRequestToBatch"), "0") << Status();
  }
  static std::string Name(int i) { return "Batch Customer " + std::to_string(i); }
  void AddInvoice() {
    ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Invoice"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"CustomerRef::value", "58"}), "0");
    ASSERT_EQ(Call("KVTL_RqAddRelatedRecord", {"Line"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"Amount", "10"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"DetailType", "SalesItemLineDetail"}), "0");
    ASSERT_EQ(Call("KVTL_RqAddRelatedRecord", {"SalesItemLineDetail"}), "0");
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"ItemRef::value", "1"}), "0");
    ASSERT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0");
    ASSERT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0");
    ASSERT_EQ(Call("KVTL_RqAddRequestToBatch"), "0") << Status();
  }
  void AddQuery() {
    ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
    ASSERT_EQ(Call("KVTL_RqAddRequestToBatch"), "0") << Status();
  }
  long Invoices() { return std::atol(Call("KVTL_SCountEntities", {"Invoice"}).c_str()); }
  void ClearFaults() {
    ASSERT_EQ(HttpCall("DELETE", Emulator().baseURL() + "/_emulator/faults").status, 200);
  }
  // A fault that answers the next request with HTTP 200 and `body`.
  void AnswerNext(const std::string& body) { AddFault(R"({"status":200,"body":)" + QuotedJson(body) + "}"); }

  // The batch requests among the last `count` recorded, with the number of items each carried.
  std::vector<size_t> BatchPosts(size_t count = 50) {
    std::vector<size_t> items;
    for (const RecordedRequest& r : Requests(count)) {
      if (r.path.size() < 6 || r.path.compare(r.path.size() - 6, 6, "/batch") != 0) continue;
      EXPECT_EQ(r.method, "POST");
      EXPECT_NE(r.query.find("requestid="), std::string::npos)
          << r.query;  // a resent page is not applied twice
      json_t* body = json_loads(r.body.c_str(), 0, nullptr);
      items.push_back(json_array_size(json_object_get(body, "BatchItemRequest")));
      json_decref(body);
    }
    return items;
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every page ends with a line feed";
    return lines;
  }
};

TEST_F(BatchQueueTest, TwentyFiveItemsMakeThreePagesWalkedToTheEnd) {
  for (int i = 0; i < 25; ++i) AddCreate(Name(i));
  std::vector<std::string> pages = Lines(Call("KVTL_SGetJSON", {"batchrequest"}));
  ASSERT_EQ(pages.size(), 3u);
  // The entity travels as an object, the ids count on across pages.
  EXPECT_EQ(pages[0].rfind(R"({"BatchItemRequest": [{"bId": "JUYP0", "operation": "create", "Customer": )"
                           R"({"DisplayName": "Batch Customer 0"}}, {"bId": "JUYP1", )",
                           0),
            0u)
      << pages[0];
  EXPECT_NE(pages[2].find(R"({"bId": "JUYP24", "operation": "create", "Customer": )"), std::string::npos);

  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_EQ(BatchPosts(), (std::vector<size_t>{10, 10, 5}));
  EXPECT_EQ(Lines(Call("KVTL_SGetJSON", {"batchresponse"})).size(), 3u);

  ASSERT_EQ(Call("KVTL_RsOpenFirstBatchRecord"), "0") << Status();
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      ASSERT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "0") << Status();
    }
    ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0") << Status();
    EXPECT_EQ(Field("DisplayName"), Name(i));
    EXPECT_FALSE(Field("Id").empty());
  }
  EXPECT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "END");
  EXPECT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "END");
  EXPECT_NE(ReadLog().find("End of the batch queue reached"), std::string::npos);
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");  // the last item stays the response
  EXPECT_EQ(Field("DisplayName"), Name(24));

  // Executing again sends the same pages with the same requestids: the service answers each with its first
  // answer, so nothing is made twice and the items read as before.
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_EQ(BatchPosts(), (std::vector<size_t>{10, 10, 5, 10, 10, 5}));
  std::vector<std::string> ids;
  for (const RecordedRequest& r : Requests(50))
    if (r.path.find("/batch") != std::string::npos) ids.push_back(r.query.substr(r.query.find("requestid=")));
  ASSERT_EQ(ids.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i], ids[i + 3]) << i;
    EXPECT_NE(ids[i], ids[(i + 1) % 3]) << "each page has an id of its own";
  }
  ASSERT_EQ(Call("KVTL_RsOpenFirstBatchRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("DisplayName"), Name(0));
  EXPECT_EQ(Field("type"), "");
  // The walk starts over at the first item after the end was reached.
  ASSERT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("DisplayName"), Name(1));
}

TEST_F(BatchQueueTest, QueryAndChangeItemsAndRefusedOperations) {
  // Refused: the page stays as it was.
  struct Refused {
    const char* operation;
    const char* entity;
  };
  for (const Refused& r :
       {Refused{"Void", "Invoice"}, Refused{"Send", "Invoice"}, Refused{"Report", "Report"}}) {
    SCOPED_TRACE(r.operation);
    Call("KVTL_RqNew", {r.operation, r.entity});
    EXPECT_EQ(Call("KVTL_RqAddRequestToBatch"), "!!ERROR!!");
    EXPECT_EQ(
        Status(),
        "CODE: -4\nSEVERITY: ERROR\nMESSAGE: Invalid request operation type. Only Create, Update, Delete "
        "and Query requests can be added to the batch.\nSOURCE: KVTL_RqAddRequestToBatch");
    EXPECT_EQ(Call("KVTL_SGetJSON", {"batchrequest"}), "No batch loaded");
  }

  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"DisplayName", "Amy Lauenstein"}), "0");
  ASSERT_EQ(Call("KVTL_RqAddRequestToBatch"), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqNew", {"Update", "Customer"}), "0");
  for (auto [field, value] : {std::pair<const char*, const char*>{"Id", "58"},
                              {"SyncToken", "0"},
                              {"sparse", "true"},
                              {"Notes", "from a batch"}})
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {field, value}), "0");
  ASSERT_EQ(Call("KVTL_RqAddRequestToBatch"), "0") << Status();
  std::string sent = Call("KVTL_SGetJSON", {"batchrequest"});
  // The query goes without the paging clauses of a single execution.
  EXPECT_NE(
      sent.find(
          R"({"bId": "JUYP0", "Query": "SELECT * FROM CUSTOMER WHERE DisplayName = 'Amy Lauenstein'"})"),
      std::string::npos)
      << sent;
  EXPECT_NE(sent.find(R"({"bId": "JUYP1", "operation": "update", "Customer": {"Id": "58")"),
            std::string::npos)
      << sent;

  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  ASSERT_EQ(Call("KVTL_RsOpenFirstBatchRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Customer"}), "0") << Status();
  EXPECT_EQ(Field("Id"), "58");
  ASSERT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("Notes"), "from a batch");
  EXPECT_EQ(Field("SyncToken"), "1");
  EXPECT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "END");

  // A new item after a send gets the first id again and goes out with the pages already sent.
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Invoice"}), "0");
  ASSERT_EQ(Call("KVTL_RqAddRequestToBatch"), "0");
  std::vector<std::string> pages = Lines(Call("KVTL_SGetJSON", {"batchrequest"}));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1], R"({"BatchItemRequest": [{"bId": "JUYP0", "Query": "SELECT * FROM INVOICE"}]})");
}

TEST_F(BatchQueueTest, AFailingPageStopsTheSendAndDropsTheRequest) {
  for (int i = 0; i < 25; ++i) AddCreate(Name(i));
  const std::string fault =
      R"({"Fault":{"Error":[{"Message":"An application error has occurred","Detail":"Try again later.",)"
      R"("code":"10000"}],)"
      R"("type":"SystemFault"},"time":"t"})";
  AddFault(R"({"delaySeconds":0})");  // the first page goes through
  json_t* injected = json_pack("{s:i,s:s}", "status", 500, "body", fault.c_str());
  char* text = json_dumps(injected, JSON_COMPACT);
  AddFault(text);
  free(text);
  json_decref(injected);

  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: 10000\nSEVERITY: SystemFault\nMESSAGE: An application error has occurred\n\nTry again "
            "later.\nSOURCE: "
            "KVTL_RqExecute");
  EXPECT_EQ(BatchPosts(), (std::vector<size_t>{10, 10}));  // the third page was not sent
  // The first page's answers stay readable, and the walk ends after them.
  ASSERT_EQ(Call("KVTL_RsOpenFirstBatchRecord"), "0") << Status();
  for (int i = 1; i < 10; ++i) ASSERT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("DisplayName"), Name(9));
  EXPECT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "END");
  // The composed request is gone: nothing more is added until a new one is started.
  EXPECT_EQ(Call("KVTL_RqAddRequestToBatch"), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -4\nSEVERITY: ERROR\nMESSAGE: No request started.\nSOURCE: KVTL_RqAddRequestToBatch");
  EXPECT_EQ(Lines(Call("KVTL_SGetJSON", {"batchrequest"})).size(), 3u);
}

TEST_F(BatchQueueTest, AnItemThatCannotBeAddedLeavesNoEmptyPageBehind) {
  // A request given as a JSON array cannot become a batch item; the page opened for it must not stay
  // behind and turn the next execution into an empty batch.
  ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Customer"}), "0");
  ASSERT_EQ(Call("KVTL_RqUseJSON", {"[1, 2]"}), "0") << Status();
  EXPECT_EQ(Call("KVTL_RqAddRequestToBatch"), "!!ERROR!!");
  EXPECT_EQ(Call("KVTL_SGetJSON", {"batchrequest"}), "No batch loaded");

  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  EXPECT_NE(Field("DisplayName"), "!!ERROR!!") << Status();
}

TEST_F(BatchQueueTest, ClearingTheQueues) {
  EXPECT_EQ(Call("KVTL_RsOpenFirstBatchRecord"), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: No response batch queue loaded.\nSOURCE: "
            "KVTL_RsOpenFirstBatchRecord");
  EXPECT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: No response batch queue loaded.\nSOURCE: "
            "RsOpenNextBatchRecord");

  struct Row {
    const char* type;
    bool valid;
    bool requestsKept;
    bool responsesKept;
  };
  const Row rows[] = {
      {"request", true, false, true},   {"REQUESTS", true, false, true}, {"Response", true, true, false},
      {"responses", true, true, false}, {"both", true, false, false},    {"", false, true, true},
      {"all", false, true, true},
  };
  int item = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    ASSERT_EQ(Call("KVTL_SClearBatchQueues", {"both"}), "0");
    AddCreate(Name(item++));
    ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
    AddCreate(Name(item++));  // an open page beside the sent one
    ASSERT_EQ(Lines(Call("KVTL_SGetJSON", {"batchrequest"})).size(), 2u);

    EXPECT_EQ(Call("KVTL_SClearBatchQueues", {row.type}), row.valid ? "0" : "!!ERROR!!");
    if (!row.valid) {
      EXPECT_EQ(Status(),
                "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Invalid batch queue type specified\nSOURCE: "
                "SClearBatchQueues");
    }
    // The open page is discarded in every case.
    std::string requests = Call("KVTL_SGetJSON", {"batchrequest"});
    if (row.requestsKept) {
      EXPECT_EQ(Lines(requests).size(), 1u) << requests;
    } else {
      EXPECT_EQ(requests, "No batch loaded");
    }
    std::string responses = Call("KVTL_SGetJSON", {"batchresponse"});
    if (row.responsesKept) {
      EXPECT_EQ(responses.rfind(R"([{"Customer": )", 0), 0u) << responses;
    } else {
      EXPECT_EQ(responses, "No batch loaded");
    }
  }
  // Cleared without sending: the ids count on from the items added since the last send.
  ASSERT_EQ(Call("KVTL_SClearBatchQueues", {"both"}), "0");
  AddCreate("After clearing");
  EXPECT_NE(Call("KVTL_SGetJSON", {"batchrequest"}).find(R"("bId": "JUYP1")"), std::string::npos);
}

// Each row: how a batch of thirty invoice creates comes to be sent a second time. Each page keeps its
// requestid from its first send until the queues are emptied, so a page sent again gets the service's first
// answer: thirty invoices in all, and every answer walks as an invoice.
TEST_F(BatchQueueTest, ABatchSentAgainMakesEachInvoiceOnce) {
  struct Row {
    const char* what;
    std::string thirdPage;  // the fault that meets the third page's POST, or ""
  };
  const Row rows[] = {
      {"the third page's answer is lost after it was carried out",
       R"({"count":2,"drop":true,"afterHandling":true})"},
      {"the third page is answered 500",
       R"({"status":500,"body":"{\"Fault\":{\"Error\":[{\"Message\":\"down\",\"code\":\"10000\"}],)"
       R"(\"type\":\"SystemFault\"}}"})"},
      {"sent whole, then executed again without clearing the queues", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);  // the batch limit starts over
    ASSERT_EQ(Call("KVTL_SClearBatchQueues", {"both"}), "0");
    const long before = Invoices();
    for (int i = 0; i < 30; ++i) AddInvoice();
    if (!row.thirdPage.empty()) {
      AddFault(R"({"count":2,"delaySeconds":0})");  // the first two pages go through
      AddFault(row.thirdPage);
    }
    EXPECT_EQ(Call("KVTL_RqExecute"), row.thirdPage.empty() ? "0" : "!!ERROR!!");
    ClearFaults();
    ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
    EXPECT_EQ(Invoices(), before + 30);
    ASSERT_EQ(Call("KVTL_RsOpenFirstBatchRecord"), "0") << Status();
    for (int i = 0; i < 30; ++i) {
      SCOPED_TRACE(i);
      if (i > 0) {
        ASSERT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "0") << Status();
      }
      ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0") << Status();
      EXPECT_EQ(Field("CustomerRef::value"), "58");
    }
    EXPECT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "END");
  }
}

// Each row: a batch answer of HTTP 200 that leaves requests of a page unanswered. The page fails with a
// record that says so, the pages after it are not sent, and no walk passes over the unanswered requests.
TEST_F(BatchQueueTest, ABatchAnswerThatLeavesRequestsUnansweredFailsThePage) {
  auto items = [](int count, int refusedAt = -1) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += text.empty() ? "" : ",";
      text += i == refusedAt ? R"({"bId":"JUYP)" + std::to_string(i) +
                                   R"(","fault":{"error":[{"message":"message=AuthenticationFailed",)"
                                   R"("code":"3200"}],"type":"AUTHENTICATION"}})"
                             : R"({"bId":"JUYP)" + std::to_string(i) + R"(","QueryResponse":{}})";
    }
    return R"({"BatchItemResponse":[)" + text + R"(],"time":"t"})";
  };
  struct Row {
    const char* what;
    int requests;
    std::string answer;  // of the first page
    std::string message;
  };
  // Item ids count on across failed sends, and a page is cut at each multiple of ten: the rows keep to
  // whole pages until the last.
  const Row rows[] = {
      {"the first of two pages without items", 20, items(0),
       "The batch answer holds 0 items for 10 requests."},
      {"no items", 10, items(0), "The batch answer holds 0 items for 10 requests."},
      {"fewer items than requests", 10, items(7), "The batch answer holds 7 items for 10 requests."},
      {"an item holding the lower-case refusal", 10, items(10, 3),
       "The batch answer holds a refusal (\"fault\") in place of the answer to item 4."},
      {"one item for two requests", 2, items(1), "The batch answer holds 1 item for 2 requests."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Call("KVTL_SClearBatchQueues", {"both"}), "0");
    const size_t posts = BatchPosts(5000).size();
    for (int i = 0; i < row.requests; ++i) AddQuery();
    AnswerNext(row.answer);
    EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
    EXPECT_EQ(Status(), "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: " + row.message + "\nSOURCE: RqExecute");
    EXPECT_EQ(BatchPosts(5000).size(), posts + 1) << "no page after the failing one is sent";
    EXPECT_EQ(Call("KVTL_RsOpenFirstBatchRecord"), "!!ERROR!!");
    EXPECT_EQ(Call("KVTL_RsOpenNextBatchRecord"), "!!ERROR!!");
    EXPECT_EQ(Status(),
              "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: No response batch queue loaded.\nSOURCE: "
              "RsOpenNextBatchRecord");
  }
}

}  // namespace
