// Writes made once: every write carries a requestid, a write whose answer was lost on a reused connection
// is resent by the transport with the same id, and a script that executes the same write again after it
// failed without an answer sends the same id once more, so the company gets exactly one invoice.
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "tests/qbo/client_fixture.h"
#include "tools/fmhost/values.h"

namespace {

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  return -1;
}

// Shuts down this process's sockets from `localPort` to `peerPort` (-1: to any port), so that the peer sees
// them close.
void ShutDownConnection(int localPort, int peerPort) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return;
  while (dirent* entry = readdir(fds)) {
    int fd = std::atoi(entry->d_name);
    sockaddr_storage peer{}, local{};
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
      continue;
    if (PortOf(local) == localPort && (peerPort == -1 || PortOf(peer) == peerPort)) shutdown(fd, SHUT_RDWR);
  }
  closedir(fds);
}

// A loopback proxy in front of the emulator. Connections from the plug-in are kept alive; while
// `closeAfterForwarding` is above zero, a POST is forwarded and answered by the emulator, and then the
// connection to the plug-in is closed without the answer.
class LoopbackProxy {
 public:
  explicit LoopbackProxy(const std::string& target) : target_(target) {
    server_.set_keep_alive_max_count(1000);
    auto forward = [this](const httplib::Request& req, httplib::Response& res) { Forward(req, res); };
    server_.Get(".*", forward);
    server_.Post(".*", forward);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackProxy() {
    server_.stop();
    ShutDownConnection(port_, -1);  // kept-alive connections would hold the stop for their idle time
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::atomic<int> closeAfterForwarding{0};

 private:
  void Forward(const httplib::Request& req, httplib::Response& res) {
    httplib::Client client(target_);
    httplib::Headers headers;
    for (const auto& [name, value] : req.headers) {
      if (name != "Host" && name != "Content-Length" && name.rfind("REMOTE_", 0) != 0 &&
          name.rfind("LOCAL_", 0) != 0)
        headers.emplace(name, value);
    }
    httplib::Result answer = req.method == "POST" ? client.Post(req.target, headers, req.body,
                                                                req.get_header_value("Content-Type"))
                                                  : client.Get(req.target, headers);
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
    if (req.method == "POST" && closeAfterForwarding > 0) {
      --closeAfterForwarding;
      ShutDownConnection(req.local_port, req.remote_port);
    }
  }

  std::string target_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

std::string RequestId(const RecordedRequest& r) {
  size_t at = r.query.find("requestid=");
  if (at == std::string::npos) return "";
  return r.query.substr(at + 10, r.query.find('&', at) - at - 10);
}

bool IsUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

class WriteOnceTest : public ClientTest {
 protected:
  void ComposeInvoice() {
    ASSERT_EQ(Call("KVTL_RqNew", {"Create", "Invoice"}), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"CustomerRef::value", "58"}), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqAddRelatedRecord", {"Line"}), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"Amount", "10"}), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"DetailType", "SalesItemLineDetail"}), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqAddRelatedRecord", {"SalesItemLineDetail"}), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqSetFieldValue", {"ItemRef::value", "1"}), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0") << Status();
    ASSERT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0") << Status();
  }
  long Invoices() { return Count("Invoice"); }
  long Count(const std::string& entity) { return std::atol(Call("KVTL_SCountEntities", {entity}).c_str()); }
  // Lets the company carry out the next write and then drops its answer, on the first attempt and on the
  // transport's own resend of it: the script sees the write fail.
  void LoseTheNextAnswer() { AddFault(R"({"count":2,"drop":true,"afterHandling":true})"); }
  void ClearFaults() {
    ASSERT_EQ(HttpCall("DELETE", Emulator().baseURL() + "/_emulator/faults").status, 200);
  }
  size_t RequestsSoFar() { return Requests(5000).size(); }
  // The requestids of the POSTs since the first `since` requests whose path contains `part`.
  std::vector<std::string> PostIds(const std::string& part, size_t since) {
    std::vector<RecordedRequest> all = Requests(5000);
    std::vector<std::string> ids;
    for (size_t i = since; i < all.size(); ++i)
      if (all[i].method == "POST" && all[i].path.find(part) != std::string::npos)
        ids.push_back(RequestId(all[i]));
    return ids;
  }
};

// Each row: how the answer of the first attempt is lost after the company took the write. The sandbox
// company is reached through the proxy, the production company directly.
TEST_F(WriteOnceTest, AWriteWhoseAnswerWasLostIsMadeOnce) {
  LoopbackProxy proxy(Emulator().baseURL());
  StartPlugin({{"sandboxBaseURL", proxy.Url() + "/sandbox"}});
  struct Row {
    std::string environment;
    bool throughProxy;
  };
  const Row rows[] = {{"production", false}, {"sandbox", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.throughProxy ? "proxy closes after forwarding" : "emulator drops after handling");
    ASSERT_EQ(LoadSession(SessionInfo(IssueTokens(row.environment))), "0") << Status();
    long before = Invoices();  // also leaves a live connection for the write to reuse
    ASSERT_GT(before, 0) << Status();
    ComposeInvoice();
    if (row.throughProxy)
      proxy.closeAfterForwarding = 1;
    else
      AddFault(R"({"drop":true,"afterHandling":true})");
    EXPECT_EQ(Call("KVTL_RqExecute"), "0") << Status();
    EXPECT_EQ(Invoices(), before + 1);
    std::vector<RecordedRequest> posts;
    for (const RecordedRequest& r : Requests(6))
      if (r.method == "POST" && r.path.find("/invoice") != std::string::npos) posts.push_back(r);
    ASSERT_EQ(posts.size(), 2u) << "the lost answer was asked for again";
    EXPECT_TRUE(IsUuid(RequestId(posts[0]))) << posts[0].query;
    EXPECT_EQ(RequestId(posts[0]), RequestId(posts[1]));
  }
}

TEST_F(WriteOnceTest, EveryExecutionOfAWriteHasItsOwnId) {
  StartPlugin();
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
  long before = Invoices();
  ComposeInvoice();
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();  // executed again on purpose: a second invoice
  EXPECT_EQ(Invoices(), before + 2);
  std::set<std::string> ids;
  for (const RecordedRequest& r : Requests(10)) {
    if (r.method == "POST") ids.insert(RequestId(r));
    if (r.method == "GET") {
      EXPECT_EQ(RequestId(r), "") << "reads carry no id: " << r.query;
    }
  }
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids.count(""), 0u);
}

// Each row: a write whose answer is lost after the company carried it out, so that the call fails; the
// script calls again and gets the first answer, with the same requestid, and nothing is made twice.
TEST_F(WriteOnceTest, AWriteRetriedAfterItsAnswerWasLostIsMadeOnce) {
  StartPlugin();
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
  const std::string note = tempDir_ + "/note.txt";
  std::ofstream(note) << "delivered";
  fmx::Data container;
  std::string error;
  ASSERT_TRUE(fmhost::FileContainer(note, &container, &error)) << error;
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Invoice"}), "0");
  ASSERT_EQ(Call("KVTL_RqExecute"), "0") << Status();
  const std::string invoice = Call("KVTL_RsGetFirstFieldValue", {"Id"});
  struct Row {
    const char* function;
    std::vector<fmx::Data> arguments;
    const char* path;     // a part of the write's path
    const char* counted;  // the entity the write makes, or nullptr
  };
  auto text = [](const std::string& value) { return fmhost::TextValue(value); };
  const Row rows[] = {
      {"KVTL_RqExecute", {}, "/invoice", "Invoice"},
      {"KVTL_SUploadAttachment", {text("Invoice"), text(invoice), text(note)}, "/upload", "Attachable"},
      {"KVTL_SUploadAttachment",
       {text("Invoice"), text(invoice), container, text("yes")},
       "/upload",
       "Attachable"},
      {"KVTL_SSendInvoice", {text(invoice), text("accounts@example.com")}, "/send", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.function) + " " + std::to_string(row.arguments.size()));
    ComposeInvoice();
    const long before = row.counted ? Count(row.counted) : Invoices();  // also a live connection to reuse
    const size_t since = RequestsSoFar();
    LoseTheNextAnswer();
    EXPECT_EQ(CallData(row.function, row.arguments), "!!ERROR!!");
    ClearFaults();
    EXPECT_EQ(CallData(row.function, row.arguments), "0") << Status();
    if (row.counted) {
      EXPECT_EQ(Count(row.counted), before + 1);
    }
    std::vector<std::string> ids = PostIds(row.path, since);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_TRUE(IsUuid(ids.front())) << ids.front();
    for (const std::string& id : ids) EXPECT_EQ(id, ids.front());
  }
}

// Each row: what the script does between a create whose answer was lost and executing again. Only the very
// same request keeps its requestid; a changed one is another write.
TEST_F(WriteOnceTest, AChangedRequestIsAnotherWrite) {
  StartPlugin();
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
  struct Row {
    const char* what;
    std::vector<std::string> call;  // the function's name, then its arguments; empty: nothing
    bool sameId;
  };
  const Row rows[] = {
      {"nothing", {}, true},
      {"an added field", {"KVTL_RqSetFieldValue", "PrivateNote", "again"}, false},
      {"a related record", {"KVTL_RqAddRelatedRecord", "BillAddr"}, false},
      {"the same invoice composed anew", {"compose"}, false},
      {"the request given as JSON",
       {"KVTL_RqUseJSON",
        R"({"Invoice":{"CustomerRef":{"value":"58"},"Line":[{"Amount":10,"DetailType":"SalesItemLineDetail",)"
        R"("SalesItemLineDetail":{"ItemRef":{"value":"1"}}}]}})"},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ComposeInvoice();
    Invoices();  // a live connection for the write to reuse
    const size_t since = RequestsSoFar();
    LoseTheNextAnswer();
    EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
    ClearFaults();
    if (!row.call.empty() && row.call[0] == "compose") {
      ComposeInvoice();
    } else if (!row.call.empty()) {
      ASSERT_EQ(Call(row.call[0], std::vector<std::string>(row.call.begin() + 1, row.call.end())), "0")
          << Status();
      if (row.call[0] == "KVTL_RqAddRelatedRecord") {
        ASSERT_EQ(Call("KVTL_RqCloseRelatedRecord"), "0");
      }
    }
    EXPECT_EQ(Call("KVTL_RqExecute"), "0") << Status();
    std::vector<std::string> ids = PostIds("/invoice", since);
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids.front() == ids.back(), row.sameId) << ids.front() << " " << ids.back();
  }
}

}  // namespace
