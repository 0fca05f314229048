// Loads the plug-in through the host against the test program's emulator, builds session info strings from
// token sets the emulator issued, reads the emulator's record of requests, and checks after every test that
// the log holds no secret.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/plugin_fixture.h"
#include "tests/support/test_emulator.h"

struct TokenSet {
  std::string environment;
  std::string realmId;
  std::string accessToken;
  std::string refreshToken;
  long long expiresOn = 0;  // seconds since 1970
};

struct RecordedRequest {
  std::string method, path, query, body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

// The emulator's client credentials and the sandbox and production companies.
extern const char kProductionClientId[];
extern const char kProductionClientSecret[];
extern const char kSandboxClientId[];
extern const char kSandboxClientSecret[];
extern const char kProductionRealm[];

std::string EncodeBase64(const std::string& bytes);
// `text` as a JSON string (quotes and backslashes escaped), e.g. for the body of an injected fault.
std::string QuotedJson(const std::string& text);
std::string DecodeBase64(const std::string& text);
// The items of a session text in order, each split at its first "=".
std::vector<std::pair<std::string, std::string>> SessionItems(const std::string& sessionInfo);

class ClientTest : public PluginTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Points the plug-in at `emulator` through its settings (plus `overrides`; a value of "" still overrides),
  // loads it and turns logging on. `withCredentials` false leaves the client credentials to the lookup page.
  void StartPlugin(const std::map<std::string, std::string>& overrides = {}, bool withCredentials = true,
                   EmulatorProcess* emulator = nullptr);

  // `realmId` empty: the environment's bundled company.
  TokenSet IssueTokens(const std::string& environment = "production", long long expiresIn = 3600,
                       const std::string& realmId = "");
  // The ten items of a session for `tokens`, in the saved order.
  std::vector<std::pair<std::string, std::string>> ItemsFor(const TokenSet& tokens) const;
  static std::string Join(const std::vector<std::pair<std::string, std::string>>& items);
  // The session info string for `tokens`, with the values of `replace` by key.
  std::string SessionInfo(const TokenSet& tokens, const std::map<std::string, std::string>& replace = {});
  // Loads a session info string through KVTL_SLoadSessionInfo; remembers it as a secret.
  std::string LoadSession(const std::string& sessionInfo);
  std::string SaveSession();

  // The last `count` requests the emulator recorded since the reset in SetUp.
  std::vector<RecordedRequest> Requests(size_t count = 50);
  RecordedRequest LastRequest();
  void AddFault(const std::string& json);
  long long Connections();

  void AddSecret(const std::string& secret) {
    if (!secret.empty()) secrets_.insert(secret);
  }

  EmulatorProcess* emulator_ = nullptr;
  std::vector<std::string> setVariables_;
  std::set<std::string> secrets_;  // each looked for once, however often it was added
};

// A well-formed session loaded with a valid token; requests of the test follow the session test.
class SessionTest : public ClientTest {
 protected:
  void SetUp() override;
  TokenSet tokens_;
};
