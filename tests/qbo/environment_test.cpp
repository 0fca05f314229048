// The controller and its API client in this process on an environment of the test's own: a fake clock
// decides expiry and the expiry of renewed tokens, and a scripted transport answers (or fails) every
// exchange, so that nothing here touches the network or waits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "plugin/globals.h"
#include "qbo/oauth2_wrapper.h"
#include "session/qo_error.h"
#include "session/qo_funcs.h"
#include "tests/qbo/fake_clock.h"

namespace {

// Answers each exchange with the next scripted outcome (none left: the time limit passed) and records the
// URLs asked for. Fetches and lookups are not expected here and fail as not started.
class ScriptedTransport : public core::Transport {
 public:
  void Answer(long status, const std::string& body) {
    http::Outcome outcome;
    outcome.response = http::Response{status, {}, body};
    outcomes_.push_back(outcome);
  }
  void Fail(long curlCode, const std::string& description) {
    http::Outcome outcome;
    outcome.error = http::PlatformError{curlCode, description, 0};
    outcomes_.push_back(outcome);
  }
  const std::vector<std::string>& urls() const { return urls_; }

  http::Outcome Exchange(const http::Request& request, const http::SessionOptions&) override {
    urls_.push_back(request.url);
    if (outcomes_.empty()) return http::Outcome{};
    http::Outcome next = outcomes_.front();
    outcomes_.pop_front();
    return next;
  }
  http::FetchResult FetchToFile(const std::string& url, const std::string&,
                                const http::FetchOptions&) override {
    urls_.push_back(url);
    return http::FetchResult{};
  }
  http::LookupResult LookupDownload(const std::string& url, const http::LookupLimits&) override {
    urls_.push_back(url);
    return http::LookupResult{};
  }

 private:
  std::deque<http::Outcome> outcomes_;
  std::vector<std::string> urls_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Settings& settings = platform::Settings::Current();
    settings.LoadDefaults();
    settings.Set("tokenEndpointURL", "https://tokens.test/bearer");
    settings.Set("productionBaseURL", "https://api.test");
    settings.Set("clientID", "id");
    settings.Set("clientSecret", "secret");
    settings.Set("clientIDDev", "id-dev");
    settings.Set("clientSecretDev", "secret-dev");
    environment_.transport = &transport_;
    environment_.clock = &clock_;
    environment_.settings = &settings;
    environment_.log = &log_;
  }
  void TearDown() override { platform::Settings::Current().LoadDefaults(); }

  // A saved session of the production company `company` whose access token expires at `expiresOn`.
  static std::string Session(long long expiresOn, const std::string& company = "123") {
    std::string text =
        "token_type=bearer|*|expires_in=3600|*|refresh_token=rt" + company +
        "|*|x_refresh_token_expires_in=1|*|access_token=at|*|expires_on=" + std::to_string(expiresOn) +
        ".000000|*|companyId=" + company +
        "|*|callbackUrl=https://cb.test|*|oauth_type=2|*|debugSession=false";
    return OAuth2Wrapper::Base64Encode(text);
  }

  FakeClock clock_;
  ScriptedTransport transport_;
  qlog::Log log_;  // off unless a test gives it a writer
  core::Environment environment_;
};

// Each row: seconds from the fake present to the token's expiry, and whether the client renews it.
TEST_F(EnvironmentTest, ExpiryIsJudgedOnTheEnvironmentsClock) {
  const struct {
    double untilExpiry;
    bool refresh;
  } rows[] = {{3600, false}, {1, false}, {0, true}, {-1, true}};
  OAuth2Wrapper client(environment_);
  auto expireAt = [&client](int64_t moment) {
    OAuth2Tokens tokens = client.tokens();
    tokens.expiresOn = moment;
    client.setTokens(tokens);
  };
  for (const auto& row : rows) {
    expireAt(static_cast<int64_t>(clock_.Now() + row.untilExpiry));
    EXPECT_EQ(client.needsRefresh(), row.refresh) << row.untilExpiry;
  }
  expireAt(static_cast<int64_t>(clock_.Now()) + 10);
  clock_.Advance(10);
  EXPECT_TRUE(client.needsRefresh());
  EXPECT_TRUE(transport_.urls().empty());
}

TEST_F(EnvironmentTest, ARenewedTokenExpiresAnHourAfterTheClocksPresent) {
  const long long now = static_cast<long long>(clock_.Now());
  transport_.Answer(200, R"({"token_type":"bearer","expires_in":3600,"refresh_token":"rt2",)"
                         R"("x_refresh_token_expires_in":8726400,"access_token":"at2"})");
  transport_.Answer(200, R"({"CompanyInfo":{"CompanyName":"Test Co"}})");
  QOFuncs controller(environment_);
  ASSERT_TRUE(controller.SetZEVAAuthSerialized(Session(now - 1))) << controller.ErrorRecord().toString();
  ASSERT_EQ(transport_.urls().size(), 2u);
  EXPECT_EQ(transport_.urls()[0], "https://tokens.test/bearer");
  EXPECT_EQ(transport_.urls()[1].rfind("https://api.test/v3/company/123/companyinfo/123", 0), 0u);
  const OAuth2Tokens& renewed = controller.Client().tokens();
  ASSERT_TRUE(renewed.expiresOn);
  EXPECT_EQ(*renewed.expiresOn, now + 3600);
  EXPECT_EQ(renewed.accessTokenKey.value(), "at2");
}

// A failure of the platform that the emulator cannot bring about on demand: the refresh fails, the record
// says why, and nothing more is sent.
TEST_F(EnvironmentTest, APlatformFailureOfTheRefreshEndsTheLoad) {
  transport_.Fail(27, "POST https://tokens.test/bearer: Out of memory");
  QOFuncs controller(environment_);
  EXPECT_FALSE(controller.SetZEVAAuthSerialized(Session(static_cast<long long>(clock_.Now()))));
  EXPECT_EQ(transport_.urls().size(), 1u);
  EXPECT_NE(controller.ErrorRecord().toString().find("CODE: -1000"), std::string::npos)
      << controller.ErrorRecord().toString();
  EXPECT_EQ(clock_.slept(), 0);
}

// A company is held while a FileMaker session works with it: once none does (and it is not the company
// loaded last, which sessions that load nothing work with), it is released.
TEST_F(EnvironmentTest, ACompanyNoSessionWorksWithIsReleased) {
  const long long later = static_cast<long long>(clock_.Now()) + 3600;
  QOFuncs controller(environment_);
  auto load = [&](uint64_t session, const std::string& company) {
    transport_.Answer(200, R"({"CompanyInfo":{"CompanyName":"Test Co"}})");
    QOFuncs::Caller caller(controller, session);
    return controller.SetZEVAAuthSerialized(Session(later, company));
  };
  ASSERT_TRUE(load(1, "123"));
  EXPECT_EQ(controller.CompanyCount(), 1u);
  ASSERT_TRUE(load(2, "456"));
  EXPECT_EQ(controller.CompanyCount(), 2u);  // session 1 still works with 123
  ASSERT_TRUE(load(1, "456"));
  EXPECT_EQ(controller.CompanyCount(), 1u);  // 123: nobody's
  controller.EndFileMakerSession(1);
  controller.EndFileMakerSession(2);
  EXPECT_EQ(controller.SessionCount(), 0u);
  EXPECT_EQ(controller.CompanyCount(), 1u);  // 456, loaded last
  {
    QOFuncs::Caller third(controller, 3);
    EXPECT_EQ(controller.Client().endpoints().companyId, "456");
  }
}

// Two controllers in one process, each on an environment with a log of its own: every line of a controller
// and of its client reaches its own writer only, and the plug-in's log stays off.
TEST_F(EnvironmentTest, EachEnvironmentLogsToItsOwnWriter) {
  char pattern[] = "/tmp/quillmark-environment-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  qlog::Log otherLog;
  core::Environment other = environment_;
  other.log = &otherLog;
  log_.Set(std::make_unique<PluginLogger>(dir + "/first.txt"));
  otherLog.Set(std::make_unique<PluginLogger>(dir + "/second.txt"));
  transport_.Answer(200, R"({"token_type":"bearer","expires_in":3600,"refresh_token":"rt2",)"
                         R"("x_refresh_token_expires_in":8726400,"access_token":"at2"})");
  transport_.Answer(200, R"({"CompanyInfo":{"CompanyName":"Test Co"}})");
  {
    QOFuncs first(environment_);
    QOFuncs second(other);
    EXPECT_TRUE(first.SetZEVAAuthSerialized(Session(static_cast<long long>(clock_.Now()) - 1)));
    EXPECT_FALSE(second.RsOpenFirstRecord());
  }
  log_.Set(nullptr);
  otherLog.Set(nullptr);
  const std::string firstLines = ReadFile(dir + "/first.txt");
  const std::string secondLines = ReadFile(dir + "/second.txt");
  (void)std::system(("rm -rf '" + dir + "'").c_str());

  for (const std::string* lines : {&firstLines, &secondLines})
    EXPECT_NE(lines->find("Done initializing"), std::string::npos) << *lines;  // each one's new client
  EXPECT_NE(firstLines.find("FUNCTION ENTER: SLoadSessionInfo"), std::string::npos) << firstLines;
  EXPECT_NE(firstLines.find("FUNCTION ENTER: refreshOAuth2Token"), std::string::npos) << firstLines;
  EXPECT_EQ(firstLines.find("RsOpenFirstRecord"), std::string::npos) << firstLines;
  EXPECT_NE(secondLines.find("FUNCTION ENTER: RsOpenFirstRecord"), std::string::npos) << secondLines;
  EXPECT_EQ(secondLines.find("SLoadSessionInfo"), std::string::npos) << secondLines;
  EXPECT_EQ(secondLines.find("refreshOAuth2Token"), std::string::npos) << secondLines;
  EXPECT_FALSE(PluginLog().On());
}

}  // namespace
