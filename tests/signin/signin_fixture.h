// An API client of the plug-in pointed at the test program's emulator, with the log on in a private folder,
// its own event folder, the helper path of the built bundle, and a check after every test that no secret
// reached the log. Signbird processes started by a test are ended and reaped when it ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/log.h"
#include "qbo/environment.h"
#include "qbo/oauth2_wrapper.h"
#include "tests/events/runtime_dir.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_emulator.h"

// The title of Signbird's sign-in sheet.
constexpr char kSheetTitle[] = "Sign in to Intuit QBO";

// Whether `condition` became true within `seconds`, asking every 20 ms (for what a separate process does).
bool WaitFor(const std::function<bool()>& condition, double seconds = 30);

struct IssuedTokens {
  std::string accessToken, refreshToken, realmId;
};

class SigninTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Where the client finds Signbird (the environment's path of the helper); call before MakeClient.
  void SetHelperPath(const std::string& path) { environment_.helperAppPath = path; }
  // Settings of the emulator plus `name`; call before MakeClient.
  void Set(const std::string& name, const std::string& value);
  // A fresh client on environment_; it reads its settings when made.
  OAuth2Wrapper& MakeClient();
  OAuth2Wrapper& client() { return *client_; }

  IssuedTokens IssueTokens(const std::string& environment);
  std::string ReadLog() const;
  // The bodies of the token-endpoint requests the emulator recorded since SetUp.
  std::vector<std::string> TokenRequestBodies();
  void AddSecret(const std::string& secret) {
    if (!secret.empty()) secrets_.push_back(secret);
  }

  // The test's log, written to logPath_ from SetUp to TearDown.
  qlog::Log log_;
  // The process's transport, clock and settings with log_; a test may swap the clock before MakeClient.
  core::Environment environment_ = core::ProcessEnvironment(log_);
  ScopedRuntimeDir runtime_;
  ScratchDir scratch_{"quillmark-signin"};  // the test's folder, removed with the fixture
  std::string tempDir_ = scratch_.path();
  std::string logPath_;
  std::unique_ptr<OAuth2Wrapper> client_;
  std::vector<std::string> secrets_;
};

// Sets the helper path the plug-in records at load.

// Every Signbird of the test's event folder, ended; orphans of ours reaped.
void EndSignbirds();
