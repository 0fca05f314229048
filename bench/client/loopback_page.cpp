/*
 * Serves a recorded query page and company info from memory over loopback HTTP, and drives the
 * plug-in against them through the host. Start reads both answers, binds a port and starts the
 * serving thread, then puts the address in the environment, opens the bundle and loads the
 * session. A step that fails returns false and leaves cleaning up to the destructor.
 * ExecuteAndWalkPage makes its request and reads through the two Call overloads; the one taking
 * text reuses a single argument vector, so calls on one object must not overlap.
 */
#include "bench/client/loopback_page.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "bench/client/page_walk.h"
#include "platform/text/base64.h"
#include "tools/fmhost/values.h"

namespace {

// Must stay all digits, since the routes in Start match the company with \d+.
const char kRealm[] = "9341452093841029";

// Binary mode keeps the bytes as recorded. A file that cannot be opened gives an empty string,
// which Start takes as failure.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

// The host goes first, while the server can still answer it. The thread is joinable only if Start
// got as far as launching it; stop makes listen_after_bind return, and without the join destroying
// the thread would end the program.
LoopbackPage::~LoopbackPage() {
  host_.reset();
  if (serving_.joinable()) {
    server_.stop();
    serving_.join();
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool LoopbackPage::Start(std::string* error) {
  page_ = FileText(QUILLMARK_PAGE_FILE);
  companyInfo_ = FileText(QUILLMARK_COMPANY_INFO_FILE);
  if (page_.empty() || companyInfo_.empty()) {
    *error = "the recorded answers cannot be read";
    return false;
  }
  // The query itself is not looked at: each request to this path gets the same page. Handlers read
  // page_ from the server's threads, so it must not change once serving has begun.
  server_.Get(R"(/production/v3/company/\d+/query)", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_, "application/json");
  });
  server_.Get(R"(/production/v3/company/\d+/companyinfo/\d+)",
              [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(companyInfo_, "application/json");
              });
  // The system picks a free port; it has to be known before the base URLs below are built.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    *error = "the loopback server cannot listen";
    return false;
  }
  serving_ = std::thread([this] { server_.listen_after_bind(); });

  char pattern[] = "/tmp/quillmark-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *error = "no temporary folder";
    return false;
  }
  // Set only once the folder exists, so the destructor never removes a path that was not created
  // here.
  dir_ = pattern;
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  const std::map<std::string, std::string> settings = {
      {"QUILLMARK_productionBaseURL", base + "/production"},
      {"QUILLMARK_sandboxBaseURL", base + "/sandbox"},
      {"QUILLMARK_clientID", "QMprodClientId0000000000000000000000000000000000"},
      {"QUILLMARK_clientSecret", "QMprodSecret000000000000000000000000000"},
      {"QUILLMARK_clientIDDev", "QMsandboxClientId000000000000000000000000000000"},
      {"QUILLMARK_clientSecretDev", "QMsandboxSecret00000000000000000000000"},
      {"QUILLMARK_logPath", dir_ + "/LogFile.txt"},
      // The plug-in's own work: a server in this process that compressed each page would put its own cost,
      // and the decoding's, into every figure (bench/network measures compression over a link).
      {"QUILLMARK_compressAnswers", "0"},
  };
  // Has to happen before the bundle is opened. Values already in the environment are overwritten.
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);

  host_ = std::make_unique<fmhost::PluginHost>(QUILLMARK_BUNDLE_DIR);
  if (!host_->Open(error)) return false;
  host_->Load(65);
  // One hour ahead, in step with expires_in=3600: a start at 1700000000 gives "1700003600.000000"
  // in the text.
  const long long expiresOn = static_cast<long long>(std::time(nullptr)) + 3600;
  const std::string text =
      "token_type=bearer|*|expires_in=3600|*|refresh_token=AB11loopbackrefresh|*|x_refresh_token_expires_in="
      "8726400|*|access_token=loopbackaccess|*|expires_on=" +
      std::to_string(expiresOn) + ".000000|*|companyId=" + kRealm +
      "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=false";
  sessionInfo_ = text::EncodeBase64(text);
  if (Call("KVTL_SLoadSessionInfo", {sessionInfo_}) != "0") {
    *error = "the session did not load: " + Call("KVTL_SGetStatus");
    return false;
  }
  return true;
}

std::string LoopbackPage::Call(const std::string& name, std::initializer_list<std::string_view> args) {
  // The same values each call holds its arguments in, emptied, so that the harness allocates none.
  arguments_.Clear();
  for (std::string_view a : args) arguments_.PushBack(fmhost::TextValue(a));
  const std::string text = host_->Call(name, host_->Find(name), arguments_).Text();
  // Emptied again so that no argument outlives its call.
  arguments_.Clear();
  return text;
}

std::string LoopbackPage::Call(const std::string& name, const fmx::DataVect& args) {
  return host_->Call(name, host_->Find(name), args).Text();
}

long long ExecuteAndWalkPage(LoopbackPage& page, std::string* error) {
  static const std::string kRqNew = "KVTL_RqNew", kRqSetFieldValue = "KVTL_RqSetFieldValue",
                           kRqExecute = "KVTL_RqExecute", kGetField = "KVTL_RsGetFirstFieldValue",
                           kNext = "KVTL_RsOpenNextRecord";
  // Stops at the first step that fails; -1 cannot be mistaken for a count, which is at least 1.
  if (page.Call(kRqNew, {"Query", "Customer"}) != "0" ||
      page.Call(kRqSetFieldValue, {"QueryString", kPageQuery}) != "0" || page.Call(kRqExecute) != "0") {
    *error = page.Call("KVTL_SGetStatus");
    return -1;
  }
  // Built once, on the first walk, as one single-value vector for each field, so later walks spend
  // no time making arguments.
  static const std::vector<fmx::DataVect> kFieldArguments = [] {
    std::vector<fmx::DataVect> arguments;
    for (const char* field : kFields) {
      arguments.emplace_back();
      arguments.back().PushBack(fmhost::TextValue(field));
    }
    return arguments;
  }();
  long long records = 0;
  // Reads the open record before stepping on. For 1,000 records this makes 10,000 reads and 1,000
  // steps, the last one answering something other than "0".
  do {
    for (const fmx::DataVect& field : kFieldArguments) benchmark::DoNotOptimize(page.Call(kGetField, field));
    ++records;
  } while (page.Call(kNext) == "0");
  return records;
}
