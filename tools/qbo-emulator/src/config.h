// The emulator's own settings: client credentials, OAuth 1.0a secrets, token lifetimes, the test user.
#pragma once

#include <string>

namespace qbo_emulator {

struct ClientCredentials {
  std::string client_id;
  std::string client_secret;
};

// The OAuth 1.0a application and token whose signed migration requests are accepted.
struct OAuth1Credentials {
  std::string consumer_key;
  std::string consumer_secret;
  std::string token;
  std::string token_secret;
};

struct EmulatorConfig {
  ClientCredentials production{"QMprodClientId0000000000000000000000000000000000",
                               "QMprodSecret000000000000000000000000000"};
  ClientCredentials sandbox{"QMsandboxClientId000000000000000000000000000000",
                            "QMsandboxSecret00000000000000000000000"};
  OAuth1Credentials oauth1_production{
      "qyprdProdConsumerKey0000000000", "ProdConsumerSecret0000000000000000000000",
      "qyprdProdAccessToken000000000000000000000000000", "ProdTokenSecret0000000000000000000000000"};
  OAuth1Credentials oauth1_sandbox{
      "qyprdSandConsumerKey0000000000", "SandConsumerSecret0000000000000000000000",
      "qyprdSandAccessToken000000000000000000000000000", "SandTokenSecret0000000000000000000000000"};
  long long access_token_seconds = 3600;
  long long refresh_token_seconds = 8726400;
  long long download_url_seconds = 900;
  // A refresh token answered less than this long ago comes back unchanged from a refresh; 0 rotates it
  // every time.
  long long refresh_token_reuse_seconds = 0;
  // The service's request limits per realm a minute; 0 lifts one.
  int requests_per_minute = 500;
  int batch_requests_per_minute = 40;
  // The service's limit on the requests of one realm answered at once; 0 lifts it.
  int concurrent_requests = 10;
  std::string test_user = "developer@example.com";
  std::string test_password = "quillmark";
};

// Reads settings from a JSON file; members left out keep their test defaults. False with a reason on an
// unreadable file. Members: productionClientId, productionClientSecret, sandboxClientId, sandboxClientSecret,
// oauth1 {production|sandbox: {consumerKey, consumerSecret, token, tokenSecret}}, accessTokenSeconds,
// refreshTokenSeconds, refreshTokenReuseSeconds, downloadUrlSeconds, requestsPerMinute,
// batchRequestsPerMinute, concurrentRequests, testUser, testPassword.
bool load_config(const std::string& path, EmulatorConfig* config, std::string* error);

}  // namespace qbo_emulator
