// Trading the access token of a session saved in the older OAuth 1.0a format for an OAuth 2.0 token set.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include <jansson.h>

#include "document/json_text.h"
#include "document/zeva_json.h"
#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "platform/text/replace.h"
#include "qbo/client_errors.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"
#include "qbo/oauth_wrapper.h"
#include "qbo/session_text.h"

namespace {

const char kSource[] = "-migrateOAuth1SessionString";

// `value` as a JSON string, quotes and escapes included; nothing when it is not valid UTF-8.
std::optional<std::string> JsonString(const std::string& value) {
  json_t* string = json_stringn(value.data(), value.size());
  if (string == nullptr) return std::nullopt;
  std::string text = DumpOneLine(string);
  json_decref(string);
  if (text.empty()) return std::nullopt;
  return text;
}

// The expiry of a token that lives `expiresIn` seconds from now; the lifetime is bounded so that no answer
// can make the sum overflow.
int64_t ExpiryFrom(int64_t now, const std::string& expiresIn) {
  const long long kBound = 100LL * 366 * 24 * 3600;
  long long seconds = std::strtoll(expiresIn.c_str(), nullptr, 10);
  if (seconds > kBound) seconds = kBound;
  if (seconds < -kBound) seconds = -kBound;
  return now + seconds;
}

}  // namespace

bool OAuth2Wrapper::migrateOAuth1SessionString(const std::string& text) {
  qlog::Scope logScope(log_, kSource);
  auto fail = [&](const std::string& logged, const ClientErrorSpec& error, const std::string& cause = "") {
    log_.Returning("ERROR - " + logged);
    SetErr(error, cause);
    return false;
  };

  LegacySessionText pieces;
  OAuthWrapper legacy(env_);
  log_.Line("Parsing decoded session string");
  // The session loader turns such a text away before it gets here; other callers get a readable failure.
  if (!ParseLegacySessionText(text, &pieces))
    return fail("Legacy session string is incomplete", client_errors::kLegacyIncomplete);
  LegacyTokens legacyTokens;
  legacyTokens.AccessTokenKey = pieces.accessTokenKey;
  legacyTokens.AccessTokenSecret = pieces.accessTokenSecret;
  legacyTokens.OAuthVerifier = pieces.oauthVerifier;
  legacyTokens.RequestTokenKey = pieces.requestTokenKey;
  legacyTokens.RequestTokenSecret = pieces.requestTokenSecret;
  legacy.setTokens(legacyTokens);
  LegacySession session = legacy.session();
  session.CompanyId = pieces.companyId;
  session.OAuthLink = pieces.oauthLink;
  session.CallBackURL = pieces.callBackUrl;
  session.DataSource = pieces.dataSource;
  session.isDebugSession = pieces.debugSession == "true";
  legacy.setSession(session);

  if (MissingClientIds()) getOAuth2ClientInfo();
  endpoints_.isDebugSession = legacy.session().isDebugSession;
  ChooseEnvironment();
  const platform::Settings& settings = *env_.settings;
  const char* suffix = endpoints_.isDebugSession ? "Dev" : "";
  legacy.setAppToken(settings.Get(std::string("oauth1AppToken") + suffix));
  legacy.setConsumerKey(settings.Get(std::string("oauth1ConsumerKey") + suffix));
  legacy.setConsumerKeySecret(settings.Get(std::string("oauth1ConsumerSecret") + suffix));
  legacy.setupMAuthForMigration();

  // Each value is written as a JSON string: a quote or a backslash in the stored callback or in a client
  // secret cannot change the body's members.
  std::optional<std::string> scope = JsonString("com.intuit.quickbooks.accounting");
  std::string callback = legacy.session().CallBackURL;
  text::ReplaceEvery(callback, "http://", "https://");
  std::optional<std::string> redirect = JsonString(callback);
  std::optional<std::string> id = JsonString(credentials_.oauth2ClientID);
  std::optional<std::string> secret = JsonString(credentials_.oauth2ClientSecret.value());
  if (!scope || !redirect || !id || !secret)
    return fail("Migration request values are not valid UTF-8", client_errors::kMigrationNotUtf8);
  http::Request request;
  request.url = settings.Get(endpoints_.isDebugSession ? "sandboxMigrateURL" : "migrateURL");
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  SecretString body = "{\n \"scope\":" + *scope + ",\n \"redirect_uri\":" + *redirect +
                      ",\n \"client_id\": " + *id + ",\n \"client_secret\": " + *secret + "\n }";
  secret->assign(secret->size(), '\0');
  request.body = body.value();
  if (!legacy.authRequest(&request))
    return fail("Failed to sign the migration request", client_errors::kMigrationNotSigned);

  http::Outcome outcome = BlockingExchange(env_, request);
  request.body->assign(request.body->size(), '\0');
  if (!outcome.response || outcome.response->body.empty()) {
    if (outcome.error) log_.Line(outcome.error->description);
    return fail("Reply returned from Intuit is empty.", client_errors::kMigrationNoReply);
  }
  std::string answer = BodyText(*outcome.response);
  log_.Line("Data received, checking for error");
  // A fault may echo the request: the client secret in the body, the legacy tokens in the signed header.
  if (answer.find("oauth_problem") != std::string::npos || answer.find("error") != std::string::npos)
    return fail("Intuit Fault received from server", client_errors::kMigrationRefused,
                HideSecrets(answer, legacy.Secrets()));

  log_.Line("No errors encountered, parsing the authorization elements");
  ZEVAJson reader;
  for (const std::string& item : reader.GetAuthorizationElements(answer)) {
    std::vector<std::string> parts;
    ZEVAJson::split(item, '=', parts);
    if (parts.empty()) continue;
    std::string value = parts.size() >= 2 ? parts[1] : "";
    const std::string& name = parts[0];
    if (name == "token_type")
      tokens_.tokenType = value;
    else if (name == "expires_in")
      tokens_.expiresIn = value;
    else if (name == "refresh_token")
      tokens_.refreshToken = value;
    else if (name == "x_refresh_token_expires_in")
      tokens_.refreshTokenExpiresIn = value;
    else if (name == "access_token")
      tokens_.accessTokenKey = value;
    else if (name == "realmId")
      endpoints_.companyId = value;
    value.assign(value.size(), '\0');
    for (std::string& part : parts) part.assign(part.size(), '\0');
  }

  log_.Line("Verifying access token exists");
  if (tokens_.accessTokenKey.empty())
    return fail("Failed to acquire access token", client_errors::kMigrationNoToken);
  log_.Line("Access token found, setting expiry timestamp and confirming connection");
  endpoints_.isOAuth2 = true;
  tokens_.expiresOn = ExpiryFrom(static_cast<int64_t>(env_.clock->Now()), tokens_.expiresIn);
  log_.Returning("Successfully migrated session, returning to parent caller.");
  return true;
}
