#include "platform/bundle/settings.h"

#include <cstdlib>
#include <fstream>

#include "platform/console/console.h"
#include "platform/text/trim.h"

namespace platform {
const std::vector<std::pair<std::string, std::string>>& Settings::Defaults() {
  static const std::vector<std::pair<std::string, std::string>> defaults = {
      // Intuit's endpoints.
      {"productionBaseURL", "https://quickbooks.api.intuit.com"},
      {"sandboxBaseURL", "https://sandbox-quickbooks.api.intuit.com"},
      {"tokenEndpointURL", "https://oauth.platform.intuit.com/oauth2/v1/tokens/bearer"},
      {"discoveryURL", "https://developer.api.intuit.com/.well-known/openid_configuration/"},
      {"sandboxDiscoveryURL", "https://developer.api.intuit.com/.well-known/openid_sandbox_configuration/"},
      {"migrateURL", "https://developer.api.intuit.com/v2/oauth2/tokens/migrate"},
      {"sandboxMigrateURL", "https://developer.api.intuit.com/v2/oauth2/tokens/migrate"},
      {"authorizationPageURL", "https://appcenter.intuit.com/connect/oauth2"},
      // The vendor's pages.
      {"clientLookupURL", "https://www.vellumsoft.com/authorize/quillmark/oauthLookup.php"},
      {"redirectPageURL", "https://www.vellumsoft.com/authorize/quillmark"},
      {"lookupProductCode", "QMSRV3"},
      {"serialNumber", ""},
      // OAuth 2.0 client credentials of a site's own app; empty means: fetch them from the lookup page.
      {"clientID", ""},
      {"clientSecret", ""},
      {"clientIDDev", ""},
      {"clientSecretDev", ""},
      // OAuth 1.0a application credentials for migrating legacy sessions.
      {"oauth1ConsumerKey", ""},
      {"oauth1ConsumerSecret", ""},
      {"oauth1ConsumerKeyDev", ""},
      {"oauth1ConsumerSecretDev", ""},
      {"oauth1AppToken", ""},
      {"oauth1AppTokenDev", ""},
      // The sign-in helper's developer test sign-in.
      {"signbirdTestClientID", ""},
      {"signbirdTestClientSecret", ""},
      // How long the plug-in waits for a started Signbird to take events.
      {"signbirdStartSeconds", "10"},
      // Transport.
      {"caBundle", ""},
      {"exchangeTimeoutSeconds", "30"},
      {"lookupFirstByteSeconds", "15"},
      {"lookupInactivitySeconds", "5"},
      {"uploadTimeoutSeconds", "60"},
      {"downloadTimeoutSeconds", "60"},
      // Answers asked for compressed with gzip or deflate (decoded on arrival): 0 turns it off.
      {"compressAnswers", "1"},
      // Where an upload looks for a file that does not exist at the path given (mounted volumes).
      {"volumesRoot", "/Volumes"},
      // Size limits of an answer held in memory, of an attachment fetched to a file, and of a file or
      // container uploaded (the service's own limit for attachments).
      {"maxResponseMegabytes", "64"},
      {"fileFetchMaxMegabytes", "110"},
      {"uploadMaxMegabytes", "100"},
      // Waiting out the service's request limits: 0 turns it off.
      {"retryThrottledSeconds", "0"},
      // FileMaker sessions whose state is kept at once; past it the least recently used idle one's is
      // released.
      {"maxSessions", "256"},
      // Logging.
      {"logPath", "/Library/FileMaker Server/Logs/LogFile.txt"},
      {"logMaxMegabytes", "100"},
  };
  return defaults;
}

Settings& Settings::Current() {
  static Settings settings;
  return settings;
}

Settings::Settings() {
  LoadDefaults();
}

void Settings::LoadDefaults() {
  values_.clear();
  for (const auto& [name, value] : Defaults()) values_[name] = value;
  ApplyEnvironment();
}

void Settings::Load(const std::string& confPath) {
  values_.clear();
  for (const auto& [name, value] : Defaults()) values_[name] = value;
  std::ifstream in(confPath);
  std::string line;
  int number = 0;
  while (in && std::getline(in, line)) {
    ++number;
    std::string t = text::Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos || text::Trim(t.substr(0, eq)).empty()) {
      WriteConsole("Quillmark: " + confPath + ": line " + std::to_string(number) + " is malformed; skipped");
      continue;
    }
    std::string name = text::Trim(t.substr(0, eq));
    if (!Known(name)) {
      WriteConsole("Quillmark: " + confPath + ": unknown setting '" + name + "' ignored");
      continue;
    }
    values_[name] = text::Trim(t.substr(eq + 1));
  }
  ApplyEnvironment();
}

void Settings::ApplyEnvironment() {
  for (const auto& entry : Defaults()) {
    const char* v = std::getenv(("QUILLMARK_" + entry.first).c_str());
    if (v != nullptr) values_[entry.first] = v;
  }
}

const std::string& Settings::Get(const std::string& name) const {
  static const std::string empty;
  auto it = values_.find(name);
  return it == values_.end() ? empty : it->second;
}

double Settings::GetNumber(const std::string& name, double fallback) const {
  const std::string& v = Get(name);
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (v.empty() || end == v.c_str()) return fallback;
  return d;
}

bool Settings::Known(const std::string& name) const {
  for (const auto& entry : Defaults())
    if (entry.first == name) return true;
  return false;
}

void Settings::Set(const std::string& name, const std::string& value) {
  values_[name] = value;
}

}  // namespace platform
