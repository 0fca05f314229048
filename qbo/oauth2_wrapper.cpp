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

OAuth2Wrapper::OAuth2Wrapper(const core::Environment& environment)
    : env_(environment), log_(*environment.log) {
  log_.Line("Token, company ,callback, state data");
  callbackURL = env_.settings->Get("redirectPageURL");
  log_.Line("Error data");
  log_.Line("Minor version");
  log_.Line("OAuth 2 data");
  const platform::Settings& settings = *env_.settings;
  clientID = settings.Get("clientID");
  clientSecret = settings.Get("clientSecret");
  clientIDDev = settings.Get("clientIDDev");
  clientSecretDev = settings.Get("clientSecretDev");
  log_.Line("Done initializing");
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
  qlog::Scope scope(log_, "needsRefresh");
  int64_t now = static_cast<int64_t>(env_.clock->Now());
  log_.Line("Current datetime:");
  log_.Line(FormatMoment(now));
  log_.Line("Expires on:");
  log_.Line(expiresOn ? FormatMoment(*expiresOn) : "(none)");
  // No safety margin: a token is used until the second it expires. No expiry counts as expired.
  bool refresh = !expiresOn || now >= *expiresOn;
  log_.Line(refresh ? "Current datetime >= expires on. Refresh needed!"
                    : "Current datetime < expires on. No refresh needed.");
  return refresh;
}

bool OAuth2Wrapper::mergeWrappers(const OAuth2Wrapper& other) {
  tokensRenewed = false;
  log_.Line("Setting access token key");
  accessTokenKey = other.accessTokenKey;
  log_.Line("Setting token type");
  tokenType = other.tokenType;
  log_.Line("Setting expires in");
  expiresIn = other.expiresIn;
  log_.Line("Setting refresh token");
  refreshToken = other.refreshToken;
  log_.Line("Setting refresh token expires in");
  refreshTokenExpiresIn = other.refreshTokenExpiresIn;
  log_.Line("Setting expires on");
  expiresOn = other.expiresOn;
  log_.Line("Setting company id");
  companyId = other.companyId;
  log_.Line("Setting callback url");
  callbackURL = other.callbackURL;
  log_.Line("Setting is OAuth 2");
  isOAuth2 = other.isOAuth2;
  log_.Line("Setting is Debug Session");
  isDebugSession = other.isDebugSession;
  if (needsRefresh()) {
    log_.Line("Token needs to be refreshed.");
    if (!refreshOAuth2Token()) return false;
  }
  log_.Line("Testing access token for validity...");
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
