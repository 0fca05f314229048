// Riding out the service's request limits: the controller and its client in this process, over real HTTP to
// the emulator, on a clock whose waits move the emulator's clock as far and wait for nothing.
#include <gtest/gtest.h>
#include <jansson.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "qbo/oauth2_wrapper.h"
#include "qbo/throttle_retry.h"
#include "session/qo_error.h"
#include "session/qo_funcs.h"
#include "tests/qbo/fake_clock.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_emulator.h"

namespace {

// Each wait also moves the emulator's clock, so that its request limits count the time as passed.
class EmulatorClock : public FakeClock {
 public:
  explicit EmulatorClock(double now) : FakeClock(now) {}
  void SleepFor(double seconds) override {
    FakeClock::SleepFor(seconds);
    if (seconds > 0)
      Emulator().Post("/_emulator/clock", "{\"advanceSeconds\":" + std::to_string(seconds) + "}");
    waits.push_back(seconds);
  }
  std::vector<double> waits;
};

std::string Member(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text ? text : "";
}

struct Sent {
  std::string method, path, query;
};

class ThrottleRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
    platform::Settings& settings = platform::Settings::Current();
    settings.LoadDefaults();
    for (const auto& [name, value] : Emulator().settings())
      if (name.rfind("QUILLMARK_", 0) == 0) settings.Set(name.substr(10), value);
    settings.Set("clientID", "QMprodClientId0000000000000000000000000000000000");
    settings.Set("clientSecret", "QMprodSecret000000000000000000000000000");
    settings.Set("clientIDDev", "QMsandboxClientId000000000000000000000000000000");
    settings.Set("clientSecretDev", "QMsandboxSecret00000000000000000000000");
    dir_ = std::make_unique<ScratchDir>("quillmark-throttle");
    log_.Set(std::make_unique<PluginLogger>(dir_->File("Log.txt")));
    clock_ = std::make_unique<EmulatorClock>(static_cast<double>(std::time(nullptr)));
    environment_ = core::ProcessEnvironment(log_);
    environment_.clock = clock_.get();
  }
  void TearDown() override {
    log_.Set(nullptr);
    dir_.reset();
    platform::Settings::Current().LoadDefaults();
  }

  // A controller with a loaded production session (the load's company test is the first request).
  std::unique_ptr<QOFuncs> LoadedController() {
    json_t* root = json_loads(
        Emulator().Post("/_emulator/tokens", R"({"environment":"production"})").body.c_str(), 0, nullptr);
    char expiresOn[64];
    std::snprintf(expiresOn, sizeof expiresOn, "%f",
                  static_cast<double>(json_integer_value(json_object_get(root, "expires_on"))));
    const std::string text =
        "token_type=bearer|*|expires_in=3600|*|refresh_token=" + Member(root, "refresh_token") +
        "|*|x_refresh_token_expires_in=8726400|*|access_token=" + Member(root, "access_token") +
        "|*|expires_on=" + expiresOn + "|*|companyId=" + Member(root, "realmId") +
        "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=false";
    json_decref(root);
    auto controller = std::make_unique<QOFuncs>(environment_);
    EXPECT_TRUE(controller->SetZEVAAuthSerialized(OAuth2Wrapper::Base64Encode(text)))
        << controller->ErrorRecord().toString();
    return controller;
  }

  static bool Query(QOFuncs& controller) {
    return controller.RqNew("Customer", "Query") && controller.RqExecute();
  }
  static bool CreateInvoice(QOFuncs& controller) {
    return controller.RqNew("Invoice", "Create") && controller.RqAddField("CustomerRef::value", "58") &&
           controller.RqAddRelatedRecord("Line") && controller.RqAddField("Amount", "10") &&
           controller.RqAddField("DetailType", "SalesItemLineDetail") &&
           controller.RqAddRelatedRecord("SalesItemLineDetail") &&
           controller.RqAddField("ItemRef::value", "1") && controller.RqCloseRelatedRecord() &&
           controller.RqCloseRelatedRecord() && controller.RqExecute();
  }

  void Throttle(int count) {
    ASSERT_EQ(Emulator()
                  .Post("/_emulator/faults", "{\"count\":" + std::to_string(count) + ",\"throttle\":true}")
                  .status,
              200);
  }
  void Limit(int requests, int batches) {
    ASSERT_EQ(
        Emulator()
            .Post("/_emulator/limits", "{\"requestsPerMinute\":" + std::to_string(requests) +
                                           ",\"batchRequestsPerMinute\":" + std::to_string(batches) + "}")
            .status,
        200);
  }

  std::vector<Sent> SentRequests(size_t last = 50) {
    std::vector<Sent> sent;
    json_t* root = json_loads(Emulator().Get("/_emulator/requests?last=" + std::to_string(last)).body.c_str(),
                              0, nullptr);
    size_t i;
    json_t* entry;
    json_array_foreach(root, i, entry) {
      sent.push_back({Member(entry, "method"), Member(entry, "path"), Member(entry, "query")});
    }
    json_decref(root);
    return sent;
  }

  // The log's lines that tell of throttling.
  std::vector<std::string> ThrottleLines() {
    std::ifstream in(dir_->File("Log.txt"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.find("Throttled by the service");
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  }

  std::unique_ptr<ScratchDir> dir_;  // from SetUp to TearDown
  qlog::Log log_;
  std::unique_ptr<EmulatorClock> clock_;
  core::Environment environment_;
};

// Each row: an answer, whether it tells of throttling, and the wait its Retry-After asks for.
TEST(ThrottledAnswer, StatusFaultAndRetryAfterAreRead) {
  const std::string xmlFault =
      "<IntuitResponse><Fault type=\"SERVICE\"><Error code=\"3001\"><Message>"
      "message=ThrottleExceeded; errorCode=003001; statusCode=429</Message>"
      "</Error></Fault></IntuitResponse>";
  const std::string jsonFault = R"({"Fault":{"Error":[{"Message":"limit","code":"3001"}],"type":"SERVICE"}})";
  const std::string batchItemFault =
      R"({"BatchItemResponse":[{"bId":"1","Fault":{"Error":[{"code":"3001"}]}}]})";
  const struct {
    long status;
    std::string body;
    http::HeaderList headers;
    bool throttled;
    std::optional<double> retryAfter;
  } rows[] = {
      {429, "", {{"Retry-After", "17"}}, true, 17},
      {429, xmlFault, {{"retry-after", " 3 "}}, true, 3},
      {503, xmlFault, {}, true, std::nullopt},
      {500, jsonFault, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, true, std::nullopt},
      {429, "", {{"Retry-After", "-1"}}, true, std::nullopt},
      {429, "", {{"Retry-After", "99999999999999999999"}}, true, std::nullopt},
      {200, batchItemFault, {}, false, std::nullopt},
      {200, xmlFault, {}, false, std::nullopt},
      {400, R"({"Fault":{"Error":[{"code":"2010"}]}})", {{"Retry-After", "5"}}, false, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
    const http::Response response{row.status, row.headers, row.body};
    EXPECT_EQ(IsThrottled(response), row.throttled);
    EXPECT_EQ(RetryAfterSeconds(response), row.retryAfter);
  }
}

std::string WaitLine(int seconds, int attempt) {
  return "Throttled by the service; waiting " + std::to_string(seconds) +
         " seconds before sending again (attempt " + std::to_string(attempt) + ")";
}

// Each row: the setting, and how the query the emulator throttles three times (the injected throttle fault
// carries no Retry-After) ends. Without the setting the throttled answer is the error, as it always was;
// with it the waits double from 1 second until the next would pass the setting.
TEST_F(ThrottleRetryTest, WithoutRetryAfterTheWaitsDoubleWithinTheSetting) {
  const struct {
    std::string setting;
    bool succeeds;
    std::vector<double> waits;
    size_t sends;
  } rows[] = {
      {"0", false, {}, 1},
      {"7", true, {1, 2, 4}, 4},
      {"6.5", false, {1, 2}, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("retryThrottledSeconds=" + row.setting);
    TearDown();  // each row on a fresh emulator, clock and log
    SetUp();
    platform::Settings::Current().Set("retryThrottledSeconds", row.setting);
    std::unique_ptr<QOFuncs> controller = LoadedController();
    Throttle(3);
    EXPECT_EQ(Query(*controller), row.succeeds) << controller->ErrorRecord().toString();
    EXPECT_EQ(clock_->waits, row.waits);
    size_t queries = 0;
    for (const Sent& s : SentRequests())
      if (s.path.find("/query") != std::string::npos) ++queries;
    EXPECT_EQ(queries, row.sends);
    const std::vector<std::string> lines = ThrottleLines();
    for (size_t i = 0; i < row.waits.size(); ++i) {
      ASSERT_GT(lines.size(), i);
      EXPECT_EQ(lines[i], WaitLine(static_cast<int>(row.waits[i]), static_cast<int>(i) + 2));
    }
    if (!row.succeeds) {
      EXPECT_NE(controller->ErrorRecord().toString().find("ThrottleExceeded"), std::string::npos)
          << controller->ErrorRecord().toString();
    }
    if (row.setting == "6.5") {
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_NE(lines[2].find("a wait of 4 seconds would pass retryThrottledSeconds"), std::string::npos);
    }
  }
}

// The emulator's own limit of one request a minute: every exchange after the first of a minute is throttled
// with a Retry-After, waited out on the clock, and sent again; the write under the same requestid, made once.
TEST_F(ThrottleRetryTest, TheServicesLimitIsWaitedOutForEveryKindOfExchange) {
  platform::Settings::Current().Set("retryThrottledSeconds", "120");
  Limit(1, 1);
  Throttle(1);  // the load's company test, before the limit counts it
  std::unique_ptr<QOFuncs> controller = LoadedController();
  const double afterLoad = clock_->slept();
  EXPECT_EQ(afterLoad, 1);
  ASSERT_TRUE(Query(*controller)) << controller->ErrorRecord().toString();
  EXPECT_GT(clock_->slept(), afterLoad);
  const int32_t before = controller->RqGetCountForEntity("Invoice");
  EXPECT_GT(before, 0) << controller->ErrorRecord().toString();
  ASSERT_TRUE(CreateInvoice(*controller)) << controller->ErrorRecord().toString();
  EXPECT_EQ(controller->RqGetCountForEntity("Invoice"), before + 1) << controller->ErrorRecord().toString();

  // A batch, an upload and the download link of what was uploaded.
  ASSERT_TRUE(controller->RqNew("Customer", "Create") &&
              controller->RqAddField("DisplayName", "Ridden Out") && controller->RqAddRequestToBatch() &&
              controller->RqExecute())
      << controller->ErrorRecord().toString();
  { std::ofstream(dir_->File("note.txt")) << "kept"; }
  ASSERT_TRUE(controller->UploadAttachment(dir_->File("note.txt"), "Invoice", "130"))
      << controller->ErrorRecord().toString();
  ASSERT_TRUE(controller->RsOpenFirstRecord()) << controller->ErrorRecord().toString();
  const std::string attachable = controller->RsGetFieldValue("Id");
  ASSERT_FALSE(attachable.empty());
  std::string fileName;
  const std::optional<std::vector<unsigned char>> bytes =
      controller->DownloadAttachmentToContainer(attachable, &fileName);
  ASSERT_TRUE(bytes) << controller->ErrorRecord().toString();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "kept");
  size_t batches = 0, uploads = 0, links = 0;
  for (const Sent& s : SentRequests()) {
    batches += s.path.find("/batch") != std::string::npos;
    uploads += s.path.find("/upload") != std::string::npos;
    links += s.path.find("/download/") != std::string::npos;
  }
  EXPECT_EQ(batches, 2u);
  EXPECT_EQ(uploads, 2u);
  EXPECT_EQ(links, 2u);

  std::vector<std::string> ids;
  for (const Sent& s : SentRequests())
    if (s.method == "POST" && s.path.find("/invoice") != std::string::npos) {
      size_t at = s.query.find("requestid=");
      ids.push_back(at == std::string::npos ? "" : s.query.substr(at + 10, 36));
    }
  ASSERT_EQ(ids.size(), 2u) << "the throttled write and its resend";
  EXPECT_NE(ids[0], "");
  EXPECT_EQ(ids[0], ids[1]);

  // Every wait is the emulator's Retry-After, never past the minute, and each is in the log.
  const std::vector<std::string> lines = ThrottleLines();
  ASSERT_EQ(lines.size(), clock_->waits.size());
  EXPECT_GE(lines.size(), 7u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_GT(clock_->waits[i], 0);
    EXPECT_LE(clock_->waits[i], 60);
    EXPECT_EQ(lines[i], WaitLine(static_cast<int>(clock_->waits[i]), 2));
  }
}

// A limit that the setting does not outlast: the wait is not taken and the call fails as it would without.
TEST_F(ThrottleRetryTest, AWaitPastTheSettingIsNotTaken) {
  platform::Settings::Current().Set("retryThrottledSeconds", "5");
  Limit(1, 1);
  std::unique_ptr<QOFuncs> controller = LoadedController();
  EXPECT_FALSE(Query(*controller));
  EXPECT_NE(controller->ErrorRecord().toString().find("ThrottleExceeded"), std::string::npos)
      << controller->ErrorRecord().toString();
  EXPECT_TRUE(clock_->waits.empty());
  ASSERT_EQ(ThrottleLines().size(), 1u);
}

}  // namespace
