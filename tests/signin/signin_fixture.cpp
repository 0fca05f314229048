/*
 * Gives each sign-in test a reset emulator, fresh settings, the bundle's Signbird as helper and a
 * log file of its own, and afterwards searches that log for secrets. Secrets gather in `secrets_`
 * during the test: the fixed client secrets at set-up, issued tokens as they are made, and bearer
 * tokens from the emulator's request list at the end. A test that resets the emulator midway drops
 * the earlier requests from that last source, so it must add such tokens itself.
 */
#include "tests/signin/signin_fixture.h"

#include <jansson.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/bundle/settings.h"
#include "platform/events/running_applications.h"
#include "platform/log/log.h"
#include "signin-helper/signin_protocol.h"

// The plug-in records the helper's path at load; here the test does.

namespace {

// jansson returns null for a missing member, a value that is not a string, or a null object, so
// all of these read as "".
std::string StringMember(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text ? text : "";
}

}  // namespace

// The condition is tested before the deadline, so it runs at least once even with 0 seconds. The
// time is real, also in tests whose client has a fake clock.
bool WaitFor(const std::function<bool()>& condition, double seconds) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void EndSignbirds() {
  // About two seconds of SIGTERM (100 rounds of 20 ms), then as long again of SIGKILL for a
  // process that does not yield.
  for (int round = 0; round < 200; ++round) {
    std::vector<pid_t> running = events::RunningApplications(signin::kBundleIdentifier);
    if (running.empty()) break;
    for (pid_t pid : running) kill(pid, round < 100 ? SIGTERM : SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Takes any exited child, not just Signbird, so code that needs a child's exit status must
    // collect it before this runs. 0 (children still running) and -1 (no children) both end the
    // loop.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  // The `break` above skips the reaping in the loop, so children that ended since the last round
  // are collected here.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

void SigninTest::SetUp() {
  // Signbird runs in the background of a shell that exits at once: it is reparented to us, so it can be
  // reaped and no test leaves a zombie behind.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ASSERT_TRUE(Emulator().running());
  // Also empties the request list, so that tests can count requests from zero.
  ASSERT_EQ(Emulator().Post("/_emulator/reset", "{}").status, 200);
  logPath_ = tempDir_ + "/LogFile.txt";
  platform::Settings& settings = platform::Settings::Current();
  settings.LoadDefaults();
  // Later values win: the defaults, then the emulator's addresses and clients, then the short
  // limits below. The names arrive in their environment form and lose the prefix, as
  // "QUILLMARK_tokenEndpointURL" becomes "tokenEndpointURL".
  for (const auto& [name, value] : Emulator().settings())
    settings.Set(name.substr(strlen("QUILLMARK_")), value);
  settings.Set("exchangeTimeoutSeconds", "10");
  settings.Set("lookupFirstByteSeconds", "5");
  std::string app = std::string(QUILLMARK_BUNDLE_DIR) + "/Contents/Resources/Signbird.app";
  SetHelperPath(app);
  log_.Set(std::make_unique<PluginLogger>(logPath_));
  for (const char* secret :
       {"QMprodSecret000000000000000000000000000", "QMsandboxSecret00000000000000000000000"})
    AddSecret(secret);
}

void SigninTest::Set(const std::string& name, const std::string& value) {
  platform::Settings::Current().Set(name, value);
}

OAuth2Wrapper& SigninTest::MakeClient() {
  // The previous client is destroyed here, so a reference from an earlier call must not be used
  // again.
  client_ = std::make_unique<OAuth2Wrapper>(environment_);
  return *client_;
}

IssuedTokens SigninTest::IssueTokens(const std::string& environment) {
  // The name goes into the JSON unescaped, so it must be a plain word such as "sandbox".
  HttpAnswer answer = Emulator().Post("/_emulator/tokens", "{\"environment\":\"" + environment + "\"}");
  json_t* root = json_loads(answer.body.c_str(), 0, nullptr);
  IssuedTokens tokens{StringMember(root, "access_token"), StringMember(root, "refresh_token"),
                      StringMember(root, "realmId")};
  json_decref(root);
  AddSecret(tokens.accessToken);
  AddSecret(tokens.refreshToken);
  return tokens;
}

std::string SigninTest::ReadLog() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SigninTest::TokenRequestBodies() {
  std::vector<std::string> bodies;
  json_t* root = json_loads(Emulator().Get("/_emulator/requests?last=200").body.c_str(), 0, nullptr);
  size_t index;
  json_t* request;
  json_array_foreach(root, index, request) {
    if (StringMember(request, "path") == "/oauth2/v1/tokens/bearer")
      bodies.push_back(StringMember(request, "body"));
  }
  json_decref(root);
  return bodies;
}

void SigninTest::TearDown() {
  EndSignbirds();
  // The client goes before the log is detached and read, so that anything it logs on its way out
  // is searched too.
  client_.reset();
  log_.Set(nullptr);
  std::string log = ReadLog();
  // Every token the emulator sent or received in this test.
  json_t* root = json_loads(Emulator().Get("/_emulator/requests?last=200").body.c_str(), 0, nullptr);
  size_t index;
  json_t* request;
  json_array_foreach(root, index, request) {
    std::string authorization = StringMember(json_object_get(request, "headers"), "Authorization");
    // The header name is looked up case-sensitively in the recorded JSON, so both spellings are
    // tried.
    if (authorization.empty())
      authorization = StringMember(json_object_get(request, "headers"), "authorization");
    if (authorization.rfind("Bearer ", 0) == 0) AddSecret(authorization.substr(7));
  }
  json_decref(root);
  for (const std::string& secret : secrets_)
    EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log";
}
