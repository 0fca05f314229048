/*
 * Keeps one client's tokens, credentials and endpoints in step with the company it is attached to,
 * and decides when the tokens are due for renewal. State comes in from the settings, another
 * client or a company snapshot, and pulledGeneration_ records which snapshot the copy stems from.
 * PullCompany and TakeRenewedTokens compare that number with the company's to see whether the copy
 * is stale. The chosen client id, secret and base URL are derived: ChooseEnvironment has to run
 * after the debug flag or the credentials change.
 */
#include "qbo/oauth2_wrapper.h"

#include <cctype>
#include <ctime>

#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "platform/text/ascii.h"
#include "platform/text/percent.h"
#include "qbo/base64.h"
#include "qbo/client_errors.h"

namespace {

// Local time with its UTC offset, for the log; a four-digit year gives 25 characters, well inside
// the buffer.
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
  endpoints_.callbackURL = env_.settings->Get("redirectPageURL");
  if (logInit) {
    log_.Line("Error data");
    log_.Line("Minor version");
    log_.Line("OAuth 2 data");
  }
  const platform::Settings& settings = *env_.settings;
  credentials_.clientID = settings.Get("clientID");
  credentials_.clientSecret = settings.Get("clientSecret");
  credentials_.clientIDDev = settings.Get("clientIDDev");
  credentials_.clientSecretDev = settings.Get("clientSecretDev");
  if (logInit) log_.Line("Done initializing");
}

void OAuth2Wrapper::setClientCredentials(const std::string& clientID, const SecretString& clientSecret,
                                         const std::string& clientIDDev,
                                         const SecretString& clientSecretDev) {
  credentials_.clientID = clientID;
  credentials_.clientSecret = clientSecret;
  credentials_.clientIDDev = clientIDDev;
  credentials_.clientSecretDev = clientSecretDev;
}

void OAuth2Wrapper::setChangeDataCapture(const std::string& entityList, const std::string& changedSince) {
  next_.cdcEntityList = entityList;
  next_.cdcChangedSince = changedSince;
}

void OAuth2Wrapper::SetErr(const ClientErrorSpec& error, const std::string& cause) {
  SetErr(error, cause, error.code);
}

// The row's own code wins: with causeCode 404, a row of code 0 gives errCode 404 and a row of code
// 7 gives 7. A row without a type leaves errType as it was, while message, source and code are
// replaced.
void OAuth2Wrapper::SetErr(const ClientErrorSpec& error, const std::string& cause, int32_t causeCode) {
  error_.errMsg = error.message != nullptr ? error.message + cause : cause;
  error_.errSrc = error.source;
  if (error.type != nullptr) error_.errType = error.type;
  error_.errCode = error.code != 0 ? error.code : causeCode;
}

bool OAuth2Wrapper::MissingClientIds() const {
  return credentials_.clientID.empty() || credentials_.clientIDDev.empty();
}

void OAuth2Wrapper::ChooseEnvironment() {
  const platform::Settings& settings = *env_.settings;
  if (endpoints_.isDebugSession) {
    credentials_.oauth2ClientID = credentials_.clientIDDev;
    credentials_.oauth2ClientSecret = credentials_.clientSecretDev;
    endpoints_.baseURL = settings.Get("sandboxBaseURL");
  } else {
    credentials_.oauth2ClientID = credentials_.clientID;
    credentials_.oauth2ClientSecret = credentials_.clientSecret;
    endpoints_.baseURL = settings.Get("productionBaseURL");
  }
}

bool OAuth2Wrapper::needsRefresh() {
  qlog::Scope scope(log_, "needsRefresh");
  int64_t now = static_cast<int64_t>(env_.clock->Now());
  log_.Line("Current datetime:");
  log_.Line(FormatMoment(now));
  log_.Line("Expires on:");
  log_.Line(tokens_.expiresOn ? FormatMoment(*tokens_.expiresOn) : "(none)");
  // No safety margin: a token is used until the second it expires. No expiry counts as expired.
  bool refresh = !tokens_.expiresOn || now >= *tokens_.expiresOn;
  log_.Line(refresh ? "Current datetime >= expires on. Refresh needed!"
                    : "Current datetime < expires on. No refresh needed.");
  return refresh;
}

// Client credentials and the minor version are not copied and stay this client's own. The copy
// comes before needsRefresh, which judges this client's expiresOn. A failed refresh returns before
// the test, with no roll-back here of the copied values.
bool OAuth2Wrapper::mergeWrappers(const OAuth2Wrapper& other) {
  results_.tokensRenewed = false;
  log_.Line("Setting access token key");
  tokens_.accessTokenKey = other.tokens_.accessTokenKey;
  log_.Line("Setting token type");
  tokens_.tokenType = other.tokens_.tokenType;
  log_.Line("Setting expires in");
  tokens_.expiresIn = other.tokens_.expiresIn;
  log_.Line("Setting refresh token");
  tokens_.refreshToken = other.tokens_.refreshToken;
  log_.Line("Setting refresh token expires in");
  tokens_.refreshTokenExpiresIn = other.tokens_.refreshTokenExpiresIn;
  log_.Line("Setting expires on");
  tokens_.expiresOn = other.tokens_.expiresOn;
  log_.Line("Setting company id");
  endpoints_.companyId = other.endpoints_.companyId;
  log_.Line("Setting callback url");
  endpoints_.callbackURL = other.endpoints_.callbackURL;
  log_.Line("Setting is OAuth 2");
  endpoints_.isOAuth2 = other.endpoints_.isOAuth2;
  log_.Line("Setting is Debug Session");
  endpoints_.isDebugSession = other.endpoints_.isDebugSession;
  if (needsRefresh()) {
    log_.Line("Token needs to be refreshed.");
    if (!refreshOAuth2Token()) return false;
  }
  log_.Line("Testing access token for validity...");
  return testOAuth2AccessToken();
}

// Tests the tokens as they stand, without calling needsRefresh first as mergeWrappers does.
bool OAuth2Wrapper::initializeTokens() {
  return testOAuth2AccessToken();
}

std::string OAuth2Wrapper::urlEncode(const std::string& value) {
  return text::PercentEncode(value);
}

std::string OAuth2Wrapper::Base64Encode(const std::string& text) {
  // The leading :: picks the free function; without it the member would call itself without end.
  return ::Base64Encode(text);
}

std::optional<std::string> OAuth2Wrapper::Base64Decode(const std::string& text) {
  return ::Base64Decode(text);
}

// Mirrors ImportCompanyState field by field: a member handled in only one of the two would be lost
// or reset on its way through a company.
CompanyState OAuth2Wrapper::ExportCompanyState() const {
  CompanyState shared;
  shared.tokens = tokens_;
  shared.companyId = endpoints_.companyId;
  shared.callbackURL = endpoints_.callbackURL;
  shared.isDebugSession = endpoints_.isDebugSession;
  shared.isOAuth2 = endpoints_.isOAuth2;
  shared.MINORVERSION = endpoints_.MINORVERSION;
  shared.clientID = credentials_.clientID;
  shared.clientIDDev = credentials_.clientIDDev;
  shared.clientSecret = credentials_.clientSecret;
  shared.clientSecretDev = credentials_.clientSecretDev;
  return shared;
}

void OAuth2Wrapper::ImportCompanyState(const CompanyState& shared) {
  tokens_ = shared.tokens;
  endpoints_.companyId = shared.companyId;
  endpoints_.callbackURL = shared.callbackURL;
  endpoints_.isDebugSession = shared.isDebugSession;
  endpoints_.isOAuth2 = shared.isOAuth2;
  endpoints_.MINORVERSION = shared.MINORVERSION;
  credentials_.clientID = shared.clientID;
  credentials_.clientIDDev = shared.clientIDDev;
  credentials_.clientSecret = shared.clientSecret;
  credentials_.clientSecretDev = shared.clientSecretDev;
}

void OAuth2Wrapper::AttachCompany(std::shared_ptr<CompanySession> company) {
  // A generation number means something only for the company it was read from, so another company
  // resets it to 0, which forces PullCompany to copy. Attaching the same company again copies only
  // if its generation has moved on. Null leaves the client's state as it was.
  if (company != company_) {
    company_ = std::move(company);
    pulledGeneration_ = 0;
  }
  PullCompany();
}

// PullCompany is not called, as it would overwrite the string's tokens. The 0 makes
// TakeRenewedTokens compare tokens instead of generations.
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
  // Stores the number delivered with the snapshot, not the one compared above: the company may
  // change between the two calls, and the number has to match the state copied.
  pulledGeneration_ = generation;
}

// Clears the client's own copy; the company object and its other clients keep theirs. The callback
// returns to the configured page because an import or a merge may have replaced it.
void OAuth2Wrapper::ForgetCompany() {
  DetachCompany();
  tokens_ = OAuth2Tokens();
  endpoints_.companyId.clear();
  endpoints_.isDebugSession = false;
  endpoints_.isOAuth2 = false;
  results_.tokensRenewed = false;
  endpoints_.callbackURL = env_.settings->Get("redirectPageURL");
}

// Needs an attached company. False covers two cases: nothing was taken, or the tokens were taken
// but have no expiry ahead of the clock. In the second case the client still holds the company's
// refresh token afterwards.
bool OAuth2Wrapper::TakeRenewedTokens() {
  uint64_t generation = 0;
  const CompanyState shared = company_->Snapshot(&generation);
  const OAuth2Tokens& theirs = shared.tokens;
  if (theirs.refreshToken.empty()) return false;
  if (theirs.refreshToken == tokens_.refreshToken && theirs.accessTokenKey == tokens_.accessTokenKey)
    return false;
  // A client that took its copy from the company sees a renewal as a change of generation; a client
  // loading a string sees the company continuing the string's tokens: the same refresh token, or one the
  // company has spent.
  const bool renewedSince = pulledGeneration_ != 0 ? generation != pulledGeneration_
                                                   : theirs.refreshToken == tokens_.refreshToken ||
                                                         company_->Spent(tokens_.refreshToken);
  // Pulled at generation 4 with the company now at 5: the tokens are taken. Loading a string with
  // refresh token A while the company holds B: taken only if Spent(A) is true, since otherwise
  // nothing shows that B continues A.
  if (!renewedSince) return false;
  tokens_ = theirs;
  pulledGeneration_ = generation;
  results_.tokensRenewed = true;
  return tokens_.expiresOn && static_cast<int64_t>(env_.clock->Now()) < *tokens_.expiresOn;
}
