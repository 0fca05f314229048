/*
 * Lays the settings of a JSON file over a config that already holds values. load_config reads and
 * parses the whole file before it touches the config, so a file that cannot be opened or parsed,
 * or is not an object, changes nothing. The read_ helpers then copy one member each, and only when
 * it has the expected JSON type; otherwise the field keeps its value.
 */
#include "tools/qbo-emulator/src/config.h"

#include <fstream>
#include <sstream>

#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {

void read_text(const json_t* object, const char* key, std::string* out) {
  // Jansson returns null for a missing key and also for a null object, and the type check rejects
  // null. That lets callers chain lookups without testing each step.
  const json_t* v = json_object_get(object, key);
  if (json_is_string(v)) *out = json_string_value(v);
}

void read_seconds(const json_t* object, const char* key, long long* out) {
  const json_t* v = json_object_get(object, key);
  if (json_is_integer(v)) *out = json_integer_value(v);
}

void read_oauth1(const json_t* object, OAuth1Credentials* out) {
  read_text(object, "consumerKey", &out->consumer_key);
  read_text(object, "consumerSecret", &out->consumer_secret);
  read_text(object, "token", &out->token);
  read_text(object, "tokenSecret", &out->token_secret);
}

}  // namespace

bool load_config(const std::string& path, EmulatorConfig* config, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string parse_error;
  JsonPtr root = parse_json(buffer.str(), &parse_error);
  // A failed parse leaves root null, which fails this test too; the message then tells the two
  // cases apart.
  if (!json_is_object(root.get())) {
    *error = path + ": " + (root ? "not a JSON object" : parse_error);
    return false;
  }
  const json_t* r = root.get();
  read_text(r, "productionClientId", &config->production.client_id);
  read_text(r, "productionClientSecret", &config->production.client_secret);
  read_text(r, "sandboxClientId", &config->sandbox.client_id);
  read_text(r, "sandboxClientSecret", &config->sandbox.client_secret);
  // When "oauth1" is missing this is null, and so are both lookups below, which keeps all the
  // OAuth 1.0a defaults.
  const json_t* oauth1 = json_object_get(r, "oauth1");
  read_oauth1(json_object_get(oauth1, "production"), &config->oauth1_production);
  read_oauth1(json_object_get(oauth1, "sandbox"), &config->oauth1_sandbox);
  read_seconds(r, "accessTokenSeconds", &config->access_token_seconds);
  read_seconds(r, "refreshTokenSeconds", &config->refresh_token_seconds);
  read_seconds(r, "downloadUrlSeconds", &config->download_url_seconds);
  read_seconds(r, "refreshTokenReuseSeconds", &config->refresh_token_reuse_seconds);
  // The limits are int but read_seconds writes a long long, so each passes through this variable.
  // It is loaded with the current value first, so a missing member writes the same number back.
  long long limit = config->requests_per_minute;
  read_seconds(r, "requestsPerMinute", &limit);
  config->requests_per_minute = static_cast<int>(limit);
  limit = config->batch_requests_per_minute;
  read_seconds(r, "batchRequestsPerMinute", &limit);
  config->batch_requests_per_minute = static_cast<int>(limit);
  limit = config->concurrent_requests;
  read_seconds(r, "concurrentRequests", &limit);
  config->concurrent_requests = static_cast<int>(limit);
  read_text(r, "testUser", &config->test_user);
  read_text(r, "testPassword", &config->test_password);
  return true;
}

}  // namespace qbo_emulator
