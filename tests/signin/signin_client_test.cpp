// The plug-in's side of the sign-in against the emulator, with a stand-in for Signbird's answers where a
// test needs answers Signbird would not give.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>

#include "platform/events/receiver.h"
#include "qbo/signin_date.h"
#include "signin-helper/signin_protocol.h"
#include "tests/qbo/fake_clock.h"
#include "tests/signin/signin_fixture.h"

namespace {

// Answers the sign-in protocol in this process with scripted replies, served on a thread.
class ScriptedHelper {
 public:
  // The handlers run on the thread started below, which serves the receiver, so each one is added
  // before `Open` and before the thread exists. `statuses` needs at least one entry, because the
  // status handler indexes it from the first poll on. With `answerComplete` false the complete
  // event gets no handler, which is how a test plays a helper that gives no result.
  ScriptedHelper(std::vector<std::string> statuses, events::TextList complete, bool answerComplete = true)
      : statuses_(std::move(statuses)), complete_(std::move(complete)) {
    receiver_.AddHandler(signin::kEventClass, signin::kStatusEvent,
                         [this](const events::AppleEvent&, events::AppleEvent* r) {
                           // The poll count picks the reply and then sticks at the last one. With
                           // {"WORKING", "WORKING", "DONE"}, polls 0, 1 and 2 walk the list, and
                           // poll 3 and later get index min(3, 2) = 2, "DONE" again.
                           size_t at = polls_++;
                           r->SetText(signin::kErrsKeyword, statuses_[std::min(at, statuses_.size() - 1)]);
                           return events::kNoErr;
                         });
    if (answerComplete)
      receiver_.AddHandler(signin::kEventClass, signin::kCompleteEvent,
                           [this](const events::AppleEvent&, events::AppleEvent* r) {
                             r->SetList(signin::kListKeyword, complete_);
                             return events::kNoErr;
                           });
    receiver_.AddHandler(signin::kEventClass, signin::kQuitEvent,
                         [this](const events::AppleEvent&, events::AppleEvent*) {
                           ++quits_;
                           return events::kNoErr;
                         });
    std::string error;
    EXPECT_TRUE(receiver_.Open("com.example.Stand-in", &error)) << error;
    // Started last, when the members it uses through `this` are initialised and the handlers are
    // in place.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{receiver_.fd(), POLLIN, 0};
        // The 10 ms limit on `poll` lets an idle thread return to the `stop_` check, so that the
        // destructor is not left waiting for an event that never comes.
        if (poll(&p, 1, 10) > 0) receiver_.ProcessPending(0.5);
      }
    });
  }
  // The flag must be set before the join, or the loop would not end. The join must come before the
  // members go, since the thread still uses the receiver and the handlers read the scripted lists.
  ~ScriptedHelper() {
    stop_ = true;
    thread_.join();
  }
  size_t polls() const { return polls_; }
  int quits() const { return quits_; }

 private:
  std::vector<std::string> statuses_;
  events::TextList complete_;
  events::Receiver receiver_;
  // Counted on the helper's thread and read by the test's thread, hence atomic, as are the two
  // below.
  std::atomic<size_t> polls_{0};
  std::atomic<int> quits_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Writes a moment in the machine's own time zone with its offset, the form `ParseSigninDate`
// reads. On a machine set to UTC, 1797810769 becomes "2026-12-20 23:52:49 +0000".
std::string Expiry(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

// The first three texts name one moment: 00:52:49 at +0100 is an hour earlier in UTC, 23:52:49 the
// day before, and 18:52:49 at -0500 is five hours later, 23:52:49 the same day. A missing offset,
// the "T...Z" form or text after the offset gives no value rather than a partial reading.
TEST(SigninDate, ReadsThePatternWholeOrNotAtAll) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"2026-12-20 23:52:49 +0000", 1797810769},
      {"2026-12-21 00:52:49 +0100", 1797810769},
      {"2026-12-20 18:52:49 -0500", 1797810769},
      {"", std::nullopt},
      {"2026-12-20 23:52:49", std::nullopt},
      {"2026-12-20T23:52:49Z", std::nullopt},
      {"2026-12-20 23:52:49 +0000 trailing", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSigninDate(c.text), c.seconds) << c.text;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The round trip also covers the offset of whatever zone the tests run in, which the fixed texts
  // cannot.
  EXPECT_EQ(ParseSigninDate(Expiry(now)), now);
}

// The client's own waits (for the helper to register, between status polls, after the start) pass on a
// fake clock.
class SigninClientTest : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    // Must be set before a test calls `MakeClient`, which builds the client from `environment_`.
    environment_.clock = &clock_;
  }
  // Destroyed before the base fixture's members, `client_` among them. The base `TearDown` drops
  // the client earlier, so no client outlives the clock it was given.
  FakeClock clock_;
};

TEST_F(SigninClientTest, DiscoveryFindsBothEndpointsOfEachEnvironment) {
  for (bool sandbox : {false, true}) {
    OAuth2Wrapper& c = MakeClient();
    c.setIsDebugSession(sandbox);
    const std::string base = SigninEmulator().baseURL();
    EXPECT_EQ(c.getOAuth2AuthURIFromDiscovery(), base + "/connect/oauth2");
    EXPECT_EQ(c.getOAuth2TokenURIFromDiscovery(), base + "/oauth2/v1/tokens/bearer");
    EXPECT_EQ(c.error().errCode, 0);
  }
}

// Two failures that callers must tell apart: silence gives the empty text and leaves the error at
// "Success", while an answer lacking the endpoint gives "!!ERROR!!" and sets the error.
TEST_F(SigninClientTest, DiscoveryWithoutAnswerOrWithoutTheMember) {
  // A closed port: no answer, the empty text and no error.
  Set("discoveryURL", "http://127.0.0.1:1/.well-known/openid_configuration/");
  OAuth2Wrapper& silent = MakeClient();
  EXPECT_EQ(silent.getOAuth2AuthURIFromDiscovery(), "");
  EXPECT_EQ(silent.getOAuth2TokenURIFromDiscovery(), "");
  EXPECT_EQ(silent.error().errCode, 0);
  EXPECT_EQ(silent.error().errMsg, "Success");

  // A JSON document without the endpoints.
  Set("discoveryURL", SigninEmulator().baseURL() + "/v1/openid_connect/userinfo");
  struct Case {
    std::string (OAuth2Wrapper::*lookup)();
    const char* message;
    const char* source;
  } cases[] = {
      {&OAuth2Wrapper::getOAuth2AuthURIFromDiscovery,
       "Failed to get OAuth 2 Authorization URI from the Intuit discovery page.", "getOAuth2AuthRequest"},
      {&OAuth2Wrapper::getOAuth2TokenURIFromDiscovery,
       "Failed to get OAuth 2 Token URI from the Intuit discovery page.", "getOAuth2TokenURIFromDiscovery"},
  };
  for (const Case& c : cases) {
    OAuth2Wrapper& w = MakeClient();
    EXPECT_EQ((w.*c.lookup)(), "!!ERROR!!");
    EXPECT_EQ(w.error().errMsg, c.message);
    EXPECT_EQ(w.error().errSrc, c.source);
    EXPECT_EQ(w.error().errType, "EXCEPTION");
    EXPECT_EQ(w.error().errCode, -1000);
  }
  // authenticate stops at the first failed lookup, with what the lookup set.
  OAuth2Wrapper& w = MakeClient();
  // The error source shows the order inside `authenticate`: the token address is looked up before
  // the authorization address, so the token lookup is the one that fails here.
  EXPECT_FALSE(w.authenticate());
  EXPECT_EQ(w.error().errSrc, "getOAuth2TokenURIFromDiscovery");
  EXPECT_NE(ReadLog().find("Returning FAILED: getOAuth2TokenURIFromDiscovery failed."), std::string::npos);
}

// The two ways to fail carry different codes: -990 when there is nothing to start, -1000 when
// something was started but did not register as the helper.
TEST_F(SigninClientTest, HelperMissingOrNeverTakingEvents) {
  // Missing from the bundle: not found at load, or its executable gone.
  for (const std::string& path : {std::string(), tempDir_ + "/Signbird.app"}) {
    SetHelperPath(path);
    OAuth2Wrapper& w = MakeClient();
    EXPECT_FALSE(w.authenticate()) << path;
    EXPECT_EQ(w.error().errMsg, "Unable to open the supporting authentication app.");
    EXPECT_EQ(w.error().errSrc, "KVTL_BeginSession");
    EXPECT_EQ(w.error().errType, "EXCEPTION");
    EXPECT_EQ(w.error().errCode, -990);
  }
  EXPECT_NE(ReadLog().find("ERROR - Unable to open the supporting authentication app."), std::string::npos);

  // A program that runs but never registers, and one that exits at once.
  for (const char* script : {"#!/bin/sh\nsleep 1\n", "#!/bin/sh\nexit 3\n"}) {
    // The apostrophe is deliberate: the path has to survive the shell that starts the helper. The
    // double quotes in the `mkdir` command keep it literal there.
    std::string app = tempDir_ + "/Other's.app";
    ASSERT_EQ(std::system(("mkdir -p \"" + app + "/Contents/MacOS\"").c_str()), 0);
    std::string executable = app + "/Contents/MacOS/Signbird";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run. The second pass overwrites the first script.
    std::ofstream(executable, std::ios::trunc) << script;
    ASSERT_EQ(chmod(executable.c_str(), 0700), 0);
    SetHelperPath(app);
    Set("signbirdStartSeconds", "0.3");
    OAuth2Wrapper& w = MakeClient();
    auto started = std::chrono::steady_clock::now();
    const double sleptBefore = clock_.slept();
    EXPECT_FALSE(w.authenticate());
    // The program that never registers is waited for the whole limit, on the client's clock.
    if (std::string(script).find("sleep") != std::string::npos) {
      // Two clocks are at work: the 0.3 s limit must pass on the fake one, while the 5 s bound
      // below is real time. The script that exits at once has no minimum, as its end may be
      // noticed before the limit.
      EXPECT_GE(clock_.slept() - sleptBefore, 0.3);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(w.error().errMsg, "Signbird app is not running. Please try beginning a session again.");
    EXPECT_EQ(w.error().errSrc, "KVTL_BeginSession");
    EXPECT_EQ(w.error().errType, "Error");
    EXPECT_EQ(w.error().errCode, -1000);
  }
  std::string log = ReadLog();
  EXPECT_NE(log.find("ERROR - Auth app is not running."), std::string::npos);
  // The newline matters: it keeps this from matching a longer line such as "Returning FAILED:
  // getOAuth2TokenURIFromDiscovery failed."
  EXPECT_NE(log.find("Returning FAILED\n"), std::string::npos);
}

// The nine items as Signbird hands them back.
events::TextList CompleteList(const IssuedTokens& tokens, const std::string& expiry) {
  // Meaning goes by position, so the order must not change. An empty first item, the access token,
  // is what the client takes for a cancelled sign-in.
  return {tokens.accessToken,
          tokens.refreshToken,
          "3600",
          "the-code",
          "",
          signin::kScope,
          SigninEmulator().baseURL() + "/oauth2/v1/tokens/bearer",
          tokens.realmId,
          expiry};
}

TEST_F(SigninClientTest, StoresTheNineItemsAndProvesTheToken) {
  // The tokens come from the emulator because storing them also sends a test request with the
  // access token, and the log lines checked below need its answer. The environment has to agree
  // with `setIsDebugSession(true)`.
  IssuedTokens tokens = IssueTokens("sandbox");
  int64_t expires = static_cast<int64_t>(std::time(nullptr)) + 3600;
  ScriptedHelper helper({"WORKING", "WORKING", "DONE"}, CompleteList(tokens, Expiry(expires)));
  OAuth2Wrapper& w = MakeClient();
  w.setIsDebugSession(true);
  // The test's own process id sends the client's events to the scripted helper in this process.
  w.setSigninHelper({getpid()});
  w.waitForAuth();
  EXPECT_EQ(helper.polls(), 3u);
  ASSERT_TRUE(w.storeAuthDetails()) << w.error().errMsg;
  EXPECT_EQ(w.tokens().accessTokenKey.value(), tokens.accessToken);
  EXPECT_EQ(w.tokens().refreshToken.value(), tokens.refreshToken);
  EXPECT_EQ(w.tokens().expiresIn, "3600");
  EXPECT_EQ(w.signin().code, "the-code");
  EXPECT_EQ(w.credentials().oauth2Scope, signin::kScope);
  EXPECT_EQ(w.endpoints().companyId, tokens.realmId);
  EXPECT_EQ(w.tokens().expiresOn, expires);
  // The quit event is counted on the helper's thread and may arrive after `storeAuthDetails`
  // returns, so it is given up to 100 × 5 ms, half a second of real time.
  for (int i = 0; i < 100 && helper.quits() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(helper.quits(), 1);
  std::string log = ReadLog();
  for (const char* line : {"Entering into waiting loop...", "Setting access token and OAuth data",
                           "Test transaction complete. Did it work?", "Response contains CompanyName"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SigninClientTest, CancelledSignins) {
  IssuedTokens tokens = IssueTokens("production");
  struct Case {
    const char* name;
    events::TextList complete;
    bool answers;
  } cases[] = {
      {"empty first item",
       [&] {
         events::TextList l = CompleteList(tokens, "");
         l[0] = "";
         return l;
       }(),
       true},
      {"no result at all", events::TextList(9), true},
      {"no answer", {}, false},
  };
  // No `waitForAuth` here: `storeAuthDetails` alone must recognise the cancelled sign-in. The
  // helper goes at the end of each pass, so its thread has stopped before the next one opens.
  for (const Case& c : cases) {
    ScriptedHelper helper({"DONE"}, c.complete, c.answers);
    OAuth2Wrapper& w = MakeClient();
    w.setSigninHelper({getpid()});
    EXPECT_FALSE(w.storeAuthDetails()) << c.name;
    EXPECT_EQ(w.error().errMsg, "User canceled the authentication process.") << c.name;
    EXPECT_EQ(w.error().errSrc, "KVTL_BeginSession");
    EXPECT_EQ(w.error().errType, "ERROR");
    EXPECT_EQ(w.error().errCode, -1000);
    EXPECT_TRUE(w.tokens().accessTokenKey.empty()) << c.name;
  }
  // Signbird gone: nobody at the process id.
  OAuth2Wrapper& w = MakeClient();
  w.setSigninHelper({0});
  w.waitForAuth();
  EXPECT_FALSE(w.storeAuthDetails());
  EXPECT_EQ(w.error().errMsg, "User canceled the authentication process.");
  std::string log = ReadLog();
  // This line can only come from the client with process id 0, the one that waited in this test: a
  // helper that is gone ends the loop as a completed one does.
  EXPECT_NE(log.find("Status complete! Exiting waiting loop."), std::string::npos);
  EXPECT_NE(log.find("Returning ERROR - User canceled the authentication process."), std::string::npos);
}

TEST_F(SigninClientTest, AnyStatusButWorkingEndsTheWait) {
  ScriptedHelper helper({"WORKING", "!!ERROR!! something failed"}, {});
  OAuth2Wrapper& w = MakeClient();
  w.setSigninHelper({getpid()});
  w.waitForAuth();
  // "WORKING" keeps the loop going and the error text ends it, hence two polls. The missing log
  // line separates this ending from a normal completion.
  EXPECT_EQ(helper.polls(), 2u);
  EXPECT_EQ(ReadLog().find("Status complete!"), std::string::npos);
}

}  // namespace
