// The emulator's own tests: a suite starts the emulator binary on a free loopback port through the launcher
// and talks to it over HTTP.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tools/qbo-emulator/launcher/emulator_process.h"
#include "tools/qbo-emulator/src/json_util.h"

namespace emulator_test {

using qbo_emulator::JsonPtr;

constexpr char kSandboxRealm[] = "123146096291789";
constexpr char kProductionRealm[] = "9341452093841029";

// How long a suite gives its emulator to end on SIGTERM: it must end by itself, never be killed.
constexpr std::chrono::seconds kCleanStop{30};

// A fresh client of `emulator`; for https it trusts `ca_file`.
std::unique_ptr<httplib::Client> http_client(const EmulatorProcess& emulator,
                                             const std::string& ca_file = "");

struct Answer {
  int status = 0;  // 0 when no answer came
  std::string body;
  httplib::Headers headers;
  JsonPtr json() const { return qbo_emulator::parse_json(body); }
};

// A fixture whose suite shares one emulator. Each test starts from the seeded data with a live sandbox token.
class EmulatorTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { StartEmulator({}); }
  static void TearDownTestSuite();
  static void StartEmulator(const std::vector<std::string>& args);

 protected:
  void SetUp() override;

  static EmulatorProcess* emulator() { return process_; }
  static httplib::Client& http() { return *client_; }

  Answer get(const std::string& path, const httplib::Params& params = {},
             const httplib::Headers& headers = {});
  Answer post(const std::string& path, const std::string& body,
              const std::string& content_type = "application/json", const httplib::Headers& headers = {});
  // API calls on the sandbox company with the suite's token.
  std::string api(const std::string& resource) const {
    return std::string("/sandbox/v3/company/") + kSandboxRealm + "/" + resource;
  }
  httplib::Headers bearer() const {
    return {{"Authorization", "Bearer " + access_token_}, {"Accept", "application/json"}};
  }
  Answer query(const std::string& text);
  Answer api_post(const std::string& resource, const std::string& body, const httplib::Params& params = {});
  // The "QueryResponse" of a query that must succeed, kept alive by `holder`.
  const json_t* query_response(const std::string& text, JsonPtr* holder);
  // Issues a token set through the control API.
  JsonPtr issue_tokens(const std::string& environment, long long expires_in = 3600);

  std::string access_token_;

 private:
  static EmulatorProcess* process_;
  static httplib::Client* client_;
};

std::string str(const json_t* object, const char* key);
// The number of rows of `entity` in a QueryResponse (0 when absent).
size_t rows(const json_t* query_response, const char* entity);

}  // namespace emulator_test
