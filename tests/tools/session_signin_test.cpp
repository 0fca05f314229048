// `quillmark-session signin` end to end on a virtual display: the tool starts Signbird from the built
// bundle, the emulator's sign-in page answers, and the string it prints is one the tool itself then loads;
// a window closed by the user ends the sign-in with nothing printed.
#include <jansson.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/events/process_identity.h"
#include "platform/events/running_applications.h"
#include "qbo/base64.h"
#include "signin-helper/signin_protocol.h"
#include "tests/signin/signin_fixture.h"
#include "tests/signin/x_windows.h"
#include "tests/tools/run_program.h"

namespace {

std::string Item(const std::string& info, const std::string& key) {
  std::optional<std::string> text = Base64Decode(info);
  if (!text) return "<not Base64>";
  std::string found = "<absent>";
  size_t start = 0;
  while (start <= text->size()) {
    size_t at = text->find("|*|", start);
    std::string item = text->substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (item.rfind(key + "=", 0) == 0) found = item.substr(key.size() + 1);
    if (at == std::string::npos) break;
    start = at + 3;
  }
  return found;
}

class SessionSigninTest : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    env_ = Emulator().settings();
    // WebKit's web process refuses its sandbox as root, which is how containers run the tests.
    if (geteuid() == 0) env_["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
    env_["QUILLMARK_signbirdStartSeconds"] = "30";
  }
  void TearDown() override {
    // A sign-in still waiting (a test that stopped early) ends with its helper.
    if (background_.valid()) {
      EndSignbirds();
      Keep(background_.get(), false);
    }
    // Every token the emulator handed out or was shown in this test, and the client secrets.
    json_t* root = json_loads(Emulator().Get("/_emulator/requests?last=200").body.c_str(), 0, nullptr);
    size_t index;
    json_t* request;
    json_array_foreach(root, index, request) {
      json_t* headers = json_object_get(request, "headers");
      for (const char* name : {"Authorization", "authorization"}) {
        const char* value = json_string_value(json_object_get(headers, name));
        if (value && std::string(value).rfind("Bearer ", 0) == 0) AddSecret(value + 7);
      }
    }
    json_decref(root);
    for (const ProgramRun& run : runs_) {
      for (const std::string& secret : secrets_) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << "a secret on standard output";
        EXPECT_EQ(run.err.find(secret), std::string::npos) << "a secret on standard error";
      }
    }
    SigninTest::TearDown();
  }

  ProgramRun Tool(const std::vector<std::string>& args) {
    return RunProgram(QUILLMARK_SESSION_BINARY, args, "", env_);
  }
  // A run whose printed string is checked for secrets: the string itself holds tokens by design.
  void Keep(ProgramRun run, bool printsString) {
    if (printsString) run.out.clear();
    runs_.push_back(run);
  }

  size_t AuthorizationRequests() {
    size_t count = 0;
    json_t* root = json_loads(Emulator().Get("/_emulator/requests?last=200").body.c_str(), 0, nullptr);
    size_t index;
    json_t* request;
    json_array_foreach(root, index, request) {
      const char* path = json_string_value(json_object_get(request, "path"));
      count += path && std::string(path) == "/connect/oauth2";
    }
    json_decref(root);
    return count;
  }

  std::map<std::string, std::string> env_;
  std::vector<ProgramRun> runs_;
  std::future<ProgramRun> background_;  // a run of the tool beside the test's own steps
};

TEST_F(SessionSigninTest, PrintsAStringOfTheSignedInCompany) {
  struct Case {
    bool sandbox;
    std::string realm, company;
  } cases[] = {{false, "9341452093841029", "Larkspur Garden Supply"},
               {true, "123146096291789", "Sandbox Company US 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sandbox ? "sandbox" : "production");
    ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
    std::vector<std::string> args = {"signin"};
    if (c.sandbox) args.push_back("--sandbox");
    ProgramRun signedIn = Tool(args);
    ASSERT_EQ(signedIn.status, 0) << signedIn.err;
    ASSERT_FALSE(signedIn.out.empty());
    std::string info = signedIn.out.substr(0, signedIn.out.size() - 1);
    EXPECT_EQ(info.find('\n'), std::string::npos);
    AddSecret(Item(info, "access_token"));
    AddSecret(Item(info, "refresh_token"));
    Keep(signedIn, true);
    EXPECT_EQ(Item(info, "companyId"), c.realm);
    EXPECT_EQ(Item(info, "debugSession"), c.sandbox ? "true" : "false");
    EXPECT_EQ(Item(info, "oauth_type"), "2");
    EXPECT_NE(signedIn.err.find("Signed in to company " + c.realm), std::string::npos) << signedIn.err;
    EXPECT_EQ(AuthorizationRequests(), 1u);
    // Signbird was told to quit once it handed over the tokens.
    EXPECT_TRUE(WaitFor([] { return events::RunningApplications(signin::kBundleIdentifier).empty(); }, 10));

    ProgramRun tested = Tool({"test", info});
    Keep(tested, false);
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_EQ(tested.out, "Company: " + c.company + "\nEnvironment: " +
                              (c.sandbox ? "sandbox" : "production") + "\nCompany ID: " + c.realm + "\n");
  }
}

// The user closes the sign-in window while the page is up (the page refuses an unknown client, so it stays).
TEST_F(SessionSigninTest, AClosedWindowPrintsNothing) {
  env_["QUILLMARK_clientID"] = "NotAClientOfTheEmulator";
  env_["QUILLMARK_clientIDDev"] = "NotAClientOfTheEmulatorEither";
  background_ = std::async(std::launch::async, [this] { return Tool({"signin"}); });
  pid_t helper = 0;
  ASSERT_TRUE(WaitFor([&] {
    std::vector<pid_t> pids = events::RunningApplications(signin::kBundleIdentifier);
    helper = pids.empty() ? 0 : pids.front();
    return helper != 0 && FindWindow(helper, kSheetTitle);
  }));
  ASSERT_TRUE(WaitFor([&] { return AuthorizationRequests() == 1; }));
  EXPECT_TRUE(FindWindow(helper, kSheetTitle, true));
  ASSERT_EQ(background_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ProgramRun cancelled = background_.get();
  Keep(cancelled, false);
  EXPECT_EQ(cancelled.status, 1);
  EXPECT_EQ(cancelled.out, "");
  EXPECT_NE(cancelled.err.find("quillmark-session: the sign-in did not complete\nCODE: -1000\n"
                               "SEVERITY: ERROR\nMESSAGE: User canceled the authentication process.\n"),
            std::string::npos)
      << cancelled.err;
  EXPECT_TRUE(WaitFor([&] { return !events::ProcessStartTime(helper); }, 10));
}

}  // namespace
