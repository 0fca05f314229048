#include "qbo/oauth2_wrapper.h"

#include <cctype>
#include <ctime>

#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "platform/text/ascii.h"
#include "platform/text/percent.h"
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

OAuth2Wrapper::OAuth2Wrapper(const core::Environment& environment, bool logInit)
    : env_(environment), log_(*environment.log) {
  if (logInit) log_.Line("Token, company ,callback, state data");
  callbackURL = env_.settings->Get("redirectPageURL");
  if (logInit) {
    log_.Line("Error data");
    log_.Line("Minor version");
    log_.Line("OAuth 2 data");
  }
  const platform::Settings& settings = *env_.settings;
  clientID = settings.Get("clientID");
  clientSecret = settings.Get("clientSecret");
  clientIDDev = settings.Get("clientIDDev");
  clientSecretDev = settings.Get("clientSecretDev");
  if (logInit) log_.Line("Done initializing");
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

CompanyState OAuth2Wrapper::ExportCompanyState() const {
  CompanyState shared;
  shared.accessTokenKey = accessTokenKey;
  shared.tokenType = tokenType;
  shared.expiresIn = expiresIn;
  shared.refreshToken = refreshToken;
  shared.refreshTokenExpiresIn = refreshTokenExpiresIn;
  shared.expiresOn = expiresOn;
  shared.companyId = companyId;
  shared.callbackURL = callbackURL;
  shared.isDebugSession = isDebugSession;
  shared.isOAuth2 = isOAuth2;
  shared.MINORVERSION = MINORVERSION;
  shared.clientID = clientID;
  shared.clientIDDev = clientIDDev;
  shared.clientSecret = clientSecret;
  shared.clientSecretDev = clientSecretDev;
  return shared;
}

void OAuth2Wrapper::ImportCompanyState(const CompanyState& shared) {
  TakeTokens(shared);
  companyId = shared.companyId;
  callbackURL = shared.callbackURL;
  isDebugSession = shared.isDebugSession;
  isOAuth2 = shared.isOAuth2;
  MINORVERSION = shared.MINORVERSION;
  clientID = shared.clientID;
  clientIDDev = shared.clientIDDev;
  clientSecret = shared.clientSecret;
  clientSecretDev = shared.clientSecretDev;
}

void OAuth2Wrapper::TakeTokens(const CompanyState& shared) {
  accessTokenKey = shared.accessTokenKey;
  tokenType = shared.tokenType;
  expiresIn = shared.expiresIn;
  refreshToken = shared.refreshToken;
  refreshTokenExpiresIn = shared.refreshTokenExpiresIn;
  expiresOn = shared.expiresOn;
}

void OAuth2Wrapper::AttachCompany(std::shared_ptr<CompanySession> company) {
  if (company != company_) {
    company_ = std::move(company);
    pulledGeneration_ = 0;
  }
  PullCompany();
}

void OAuth2Wrapper::AttachLoading(std::shared_ptr<CompanySession> company) {
  company_ = std::move(company);
  pulledGeneration_ = 0;
}

void OAuth2Wrapper::DetachCompany() {
  company_.reset();
  pulledGeneration_ = 0;
}

void OAuth2Wrapper::PullCompany() {
  if (!company_) return;
  // Most calls find nothing changed: one comparison, no copy.
  if (pulledGeneration_ != 0 && company_->generation() == pulledGeneration_) return;
  uint64_t generation = 0;
  const CompanyState shared = company_->Snapshot(&generation);
  ImportCompanyState(shared);
  pulledGeneration_ = generation;
}

void OAuth2Wrapper::ForgetCompany() {
  DetachCompany();
  const CompanyState none;
  TakeTokens(none);
  companyId.clear();
  isDebugSession = false;
  isOAuth2 = false;
  tokensRenewed = false;
  callbackURL = env_.settings->Get("redirectPageURL");
}

bool OAuth2Wrapper::TakeRenewedTokens() {
  uint64_t generation = 0;
  const CompanyState shared = company_->Snapshot(&generation);
  if (shared.refreshToken.empty()) return false;
  if (shared.refreshToken == refreshToken && shared.accessTokenKey == accessTokenKey) return false;
  // A client that took its copy from the company sees a renewal as a change of generation; a client
  // loading a string sees the company continuing the string's tokens: the same refresh token, or one the
  // company has spent.
  const bool renewedSince = pulledGeneration_ != 0
                                ? generation != pulledGeneration_
                                : shared.refreshToken == refreshToken || company_->Spent(refreshToken);
  if (!renewedSince) return false;
  TakeTokens(shared);
  pulledGeneration_ = generation;
  tokensRenewed = true;
  return expiresOn && static_cast<int64_t>(env_.clock->Now()) < *expiresOn;
}
