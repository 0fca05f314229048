/*
 * Builds, hands out and destroys the one fixture of the process. Set-up starts the emulator, seeds
 * it, turns its issued tokens into a session info string, and last puts the shaping proxy in front
 * of it. The settings keep the emulator's own address, so a benchmark sends traffic over the
 * shaped link by passing its addresses through ThroughProxy. Network and ThroughProxy need a
 * successful set-up before them and no teardown since.
 */
#include "bench/network/network_fixture.h"

#include <jansson.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "platform/text/base64.h"

namespace {

NetworkFixture* g_network = nullptr;

// Jansson's getters accept null, so a failed parse, a missing member or a value that is not a
// string all give an empty string.
std::string Member(json_t* object, const char* name) {
  const char* text = json_string_value(json_object_get(object, name));
  return text ? text : "";
}

}  // namespace

NetworkFixture& Network() {
  return *g_network;
}

bool SetUpNetworkFixture(const LinkShape& shape, std::string* error) {
  // Set before any step can fail, so that the teardown can clear up a partial set-up.
  g_network = new NetworkFixture();
  NetworkFixture& f = *g_network;
  f.shape = shape;
  if (!f.emulator.Start({}, error)) return false;
  char pattern[] = "/tmp/quillmark-network-bench-XXXXXX";
  // mkdtemp writes the final name into pattern, hence the writable array.
  if (mkdtemp(pattern) == nullptr) {
    *error = "cannot make a temporary folder";
    return false;
  }
  f.dir = pattern;
  f.emulator.Post("/_emulator/limits", R"({"requestsPerMinute":0,"batchRequestsPerMinute":0})");
  const std::string seeded =
      f.emulator
          .Post("/_emulator/seed", R"({"environment":"production","entity":"Customer","count":)" +
                                       std::to_string(kSeededCustomers) + "}")
          .body;
  if (seeded.find("\"created\"") == std::string::npos) {
    *error = "the emulator did not seed: " + seeded;
    return false;
  }
  json_t* tokens = json_loads(
      f.emulator.Post("/_emulator/tokens", R"({"environment":"production"})").body.c_str(), 0, nullptr);
  f.accessToken = Member(tokens, "access_token");
  f.realmId = Member(tokens, "realmId");
  const std::string text =
      "token_type=bearer|*|expires_in=3600|*|refresh_token=" + Member(tokens, "refresh_token") +
      "|*|x_refresh_token_expires_in=8726400|*|access_token=" + f.accessToken +
      "|*|expires_on=" + std::to_string(json_integer_value(json_object_get(tokens, "expires_on"))) +
      ".000000|*|companyId=" + f.realmId +
      "|*|callbackUrl=https://example.com/cb|*|oauth_type=2|*|debugSession=false";
  json_decref(tokens);
  f.sessionInfo = text::EncodeBase64(text);

  f.settings = f.emulator.settings();
  f.settings["QUILLMARK_clientID"] = "QMprodClientId0000000000000000000000000000000000";
  f.settings["QUILLMARK_clientSecret"] = "QMprodSecret000000000000000000000000000";
  f.settings["QUILLMARK_clientIDDev"] = "QMsandboxClientId000000000000000000000000000000";
  f.settings["QUILLMARK_clientSecretDev"] = "QMsandboxSecret00000000000000000000000";
  f.settings["QUILLMARK_logPath"] = f.dir + "/LogFile.txt";

  const std::string& base = f.emulator.baseURL();
  // Takes the port from behind the last colon: an address ending in ":8123" gives 8123.
  f.proxy = std::make_unique<ShapingProxy>(shape, std::atoi(base.c_str() + base.rfind(':') + 1));
  return f.proxy->Start(error);
}

void TearDownNetworkFixture() {
  if (g_network == nullptr) return;
  // Copied because the folder is removed after the fixture is gone. Deleting the fixture destroys
  // the proxy before the emulator, in reverse order of declaration.
  const std::string dir = g_network->dir;
  delete g_network;
  g_network = nullptr;
  if (!dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

std::string ThroughProxy(const std::string& url) {
  const std::string& emulator = g_network->emulator.baseURL();
  // Only a leading match is replaced; other text, such as a client ID or a log path, comes back
  // unchanged.
  if (url.rfind(emulator, 0) != 0) return url;
  return "http://127.0.0.1:" + std::to_string(g_network->proxy->port()) + url.substr(emulator.size());
}

std::map<std::string, std::string> ThroughProxy(std::map<std::string, std::string> settings) {
  for (auto& [name, value] : settings) value = ThroughProxy(value);
  return settings;
}
