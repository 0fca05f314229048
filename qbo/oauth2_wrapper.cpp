#include "qbo/oauth2_wrapper.h"

#include <cctype>
#include <ctime>

#include "platform/bundle/settings.h"
#include "platform/text/ascii.h"
#include "platform/text/percent.h"
#include "plugin/log.h"
#include "qbo/base64.h"

namespace {

std::string FormatMoment(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

}  // namespace

OAuth2Wrapper::OAuth2Wrapper(const core::Environment& environment) : env_(environment) {
  qlog::Line("Token, company ,callback, state data");
  callbackURL = env_.settings->Get("redirectPageURL");
  qlog::Line("Error data");
  qlog::Line("Minor version");
  qlog::Line("OAuth 2 data");
  const platform::Settings& settings = *env_.settings;
  clientID = settings.Get("clientID");
  clientSecret = settings.Get("clientSecret");
  clientIDDev = settings.Get("clientIDDev");
  clientSecretDev = settings.Get("clientSecretDev");
  qlog::Line("Done initializing");
}

void OAuth2Wrapper::SetErr(const std::string& message, const std::string& source, const std::string& type,
                           int32_t codeValue) {
  errMsg = message;
  errSrc = source;
  errType = type;
  errCode = codeValue;
}

void OAuth2Wrapper::ChooseEnvironment() {
  const platform::Settings& settings = *env_.settings;
  if (isDebugSession) {
    oauth2ClientID = clientIDDev;
    oauth2ClientSecret = clientSecretDev;
    baseURL = settings.Get("sandboxBaseURL");
  } else {
    oauth2ClientID = clientID;
    oauth2ClientSecret = clientSecret;
    baseURL = settings.Get("productionBaseURL");
  }
}

bool OAuth2Wrapper::needsRefresh() {
  qlog::Scope scope("needsRefresh");
  int64_t now = static_cast<int64_t>(env_.clock->Now());
  qlog::Line("Current datetime:");
  qlog::Line(FormatMoment(now));
  qlog::Line("Expires on:");
  qlog::Line(expiresOn ? FormatMoment(*expiresOn) : "(none)");
  // No safety margin: a token is used until the second it expires. No expiry counts as expired.
  bool refresh = !expiresOn || now >= *expiresOn;
  qlog::Line(refresh ? "Current datetime >= expires on. Refresh needed!"
                     : "Current datetime < expires on. No refresh needed.");
  return refresh;
}

bool OAuth2Wrapper::mergeWrappers(const OAuth2Wrapper& other) {
  tokensRenewed = false;
  qlog::Line("Setting access token key");
  accessTokenKey = other.accessTokenKey;
  qlog::Line("Setting token type");
  tokenType = other.tokenType;
  qlog::Line("Setting expires in");
  expiresIn = other.expiresIn;
  qlog::Line("Setting refresh token");
  refreshToken = other.refreshToken;
  qlog::Line("Setting refresh token expires in");
  refreshTokenExpiresIn = other.refreshTokenExpiresIn;
  qlog::Line("Setting expires on");
  expiresOn = other.expiresOn;
  qlog::Line("Setting company id");
  companyId = other.companyId;
  qlog::Line("Setting callback url");
  callbackURL = other.callbackURL;
  qlog::Line("Setting is OAuth 2");
  isOAuth2 = other.isOAuth2;
  qlog::Line("Setting is Debug Session");
  isDebugSession = other.isDebugSession;
  if (needsRefresh()) {
    qlog::Line("Token needs to be refreshed.");
    if (!refreshOAuth2Token()) return false;
  }
  qlog::Line("Testing access token for validity...");
  return testOAuth2AccessToken();
}

bool OAuth2Wrapper::initializeTokens() {
  return testOAuth2AccessToken();
}

std::string OAuth2Wrapper::urlEncode(const std::string& value) {
  return text::PercentEncode(value);
}

std::string OAuth2Wrapper::Base64Encode(const std::string& text) {
  return ::Base64Encode(text);
}

std::optional<std::string> OAuth2Wrapper::Base64Decode(const std::string& text) {
  return ::Base64Decode(text);
}

std::string OAuth2Wrapper::findFileType(const std::string& fileName) {
  static const char* const kTypes[][2] = {
      {"ai", "application/postscript"},
      {"csv", "text/csv"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"eps", "application/postscript"},
      {"gif", "image/gif"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpg"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"rtf", "text/rtf"},
      {"tif", "image/tiff"},
      {"txt", "text/plain"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xml", "text/xml"},
  };
  std::string name =
      fileName.substr(fileName.find_last_of('/') == std::string::npos ? 0 : fileName.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot + 1);
  ext = ToLowerAscii(ext);
  for (const auto& row : kTypes)
    if (ext == row[0]) return row[1];
  return "";
}
