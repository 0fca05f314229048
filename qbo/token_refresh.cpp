// Renewing the access token with the refresh token, reading the token answer, and proving a token works.
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "document/zeva_json.h"
#include "platform/bundle/settings.h"
#include "platform/http/url_error.h"
#include "platform/text/ascii.h"
#include "platform/text/saturating.h"
#include "plugin/log.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"

bool OAuth2Wrapper::refreshOAuth2Token() {
  qlog::Scope scope("refreshOAuth2Token");
  if (refreshToken.empty()) {
    qlog::Line("ERROR: Refresh token is invalid");
    SetErr("Refresh token is invalid or blank. Please begin a new session.", "KVTL_RefreshSession", "Error",
           -1000);
    return false;
  }
  const bool lookedUp = !(clientID.empty() || clientIDDev.empty()) || getOAuth2ClientInfo();
  if (isDebugSession) qlog::Line("Sandbox Session");
  ChooseEnvironment();
  if (oauth2ClientID.empty()) {
    // Without a client id the token endpoint can only refuse; the lookup's failure says why.
    if (lookedUp)
      SetErr("The client credentials lookup gave no client id for this environment.", "GetOAuth2ClientInfo",
             "Error", -1000);
    return false;
  }

  qlog::Line("Setting up refresh request detials");
  qlog::Line("Setting OAuth2 client ID and secret");
  qlog::Line("Encoding basic auth string");
  SecretString credential = Base64Encode(oauth2ClientID + ":" + oauth2ClientSecret.value());
  http::Request request;
  qlog::Line("Creating request with refresh url");
  request.url = env_.settings->Get("tokenEndpointURL");
  qlog::Line("Setting HTTP header fields");
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Authorization", "Basic " + credential.value()}};
  qlog::Line("Setting HTTP method to POST");
  request.method = "POST";
  qlog::Line("Setting body content");
  // The refresh token goes in form-encoded, so that no character of it can add a form field.
  request.body = "grant_type=refresh_token&refresh_token=" + urlEncode(refreshToken.value());

  qlog::Line("Initiating NSURLSession variable");
  qlog::Line("Running refresh task");
  http::Outcome outcome = BlockingExchange(env_, request);
  qlog::Line("Refresh task complete");
  if (outcome.error) {
    qlog::Line("ERROR DURING TASK:");
    qlog::Line(outcome.error->description);
  } else if (outcome.response) {
    qlog::Line("TASK GOT RESPONSE");
  }

  auto fail = [&](const std::string& message, const std::string& source) {
    SetErr(message, source, "Error", -1000);
    return false;
  };
  if (!outcome.response) {
    if (outcome.error) {
      qlog::Line("ERROR - Error received from server");
      SetErr(http::ToUrlError(*outcome.error).description, "KVTL_RefreshSession", "Error", -1000);
    } else {
      qlog::Line("ERROR - No response received");
      qlog::Line("ERROR - No response received");
      SetErr("No response received from server.", "KVTL_RefreshSession", "Error", -1000);
    }
    return false;
  }
  qlog::Line("response has data");
  if (outcome.response->body.empty()) {
    qlog::Line("ERROR - No response received");
    SetErr("No response received from server.", "KVTL_RefreshSession", "Error", -1000);
    return false;
  }
  std::string text = BodyText(*outcome.response);
  std::string shown = HideSecrets(text);
  for (const char* errorCode : {"<ErrorCode>212<", "<ErrorCode>270<", "<ErrorCode>24<", "<ErrorCode>22<"}) {
    if (text.find(errorCode) != std::string::npos) {
      qlog::Line("ERROR - Error code received from server.");
      qlog::Returning(shown);
      return fail(shown, "KVTL_RefreshSession");
    }
  }
  if (text.find("{\"error\":") != std::string::npos) {
    qlog::Line("ERROR - Error returned from server");
    qlog::Returning(shown);
    return fail(shown, "refreshOAuth2Token");
  }
  if (text.find("invalid_grant") != std::string::npos) {
    qlog::Line("ERROR - Invalid grant received from refresh; refresh token is invalid");
    qlog::Returning(shown);
    return fail(
        "OAuth problem encountered: Invalid grant sent; refresh token is invalid. Please begin a new session "
        "and try "
        "again.",
        "refreshOAuth2Token");
  }
  if (text.find("invalid") != std::string::npos) {
    qlog::Line("ERROR - Invalid response received from refresh; refresh token is invalid");
    qlog::Returning(shown);
    return fail("OAuth problem encountered:\n" + shown, "refreshOAuth2Token");
  }
  qlog::Line("Response is not an error. Parsing refresh response..");
  if (parseRefreshResponse(text)) {
    tokensRenewed = true;
    return true;
  }
  qlog::Returning("ERROR - Failed to parse the refresh token; response format is invalid.");
  return fail("Failed to parse the refresh token; response format is invalid.", "KVTL_RefreshSession");
}

bool OAuth2Wrapper::parseRefreshResponse(const std::string& text) {
  for (const char* name : {"\"token_type\"", "\"expires_in\"", "\"refresh_token\"", "\"access_token\""}) {
    if (text.find(name) == std::string::npos) {
      qlog::Line("Response is invalid.");
      return false;
    }
  }
  qlog::Line("Response contains essential token data as expected");
  ZEVAJson reader;
  for (const std::string& item : reader.GetAuthorizationElements(text)) {
    std::vector<std::string> pieces;
    ZEVAJson::split(item, '=', pieces);
    if (pieces.empty()) continue;
    std::string value = pieces.size() >= 2 ? pieces[1] : "";
    const std::string& name = pieces[0];
    if (name == "access_token")
      accessTokenKey = value;
    else if (name == "refresh_token")
      refreshToken = value;
    else if (name == "token_type")
      tokenType = value;
    else if (name == "expires_in")
      expiresIn = value;
    else if (name == "x_refresh_token_expires_in")
      refreshTokenExpiresIn = value;
  }
  if (accessTokenKey.empty()) {
    qlog::Line("Access token is blank. Why?");
    return false;
  }
  qlog::Line("Calculating date, done processing response");
  if (expiresIn.empty()) expiresIn = "3600";
  expiresOn = SaturatingAdd(static_cast<int64_t>(env_.clock->Now()), LeadingInt64(expiresIn));
  return true;
}

bool OAuth2Wrapper::testOAuth2AccessToken() {
  qlog::Scope scope("testOAuth2AccessToken");
  qlog::Line("Testing if client ID and dev ID are populated...");
  if (clientID.empty() || clientIDDev.empty()) {
    qlog::Line("Either client ID or dev ID is blank. Requesting from VEL...");
    getOAuth2ClientInfo();
    qlog::Line("Done!");
  }
  qlog::Line(isDebugSession ? "Sandbox session desired. Loading Dev client ID, secret and baseURL"
                            : "Live session deisred. Loading Prod client ID, secret and baseURL");
  ChooseEnvironment();
  std::string company = urlEncode(companyId);
  http::Request request;
  request.url = baseURL + "/v3/company/" + company + "/companyinfo/" + company +
                "?minorversion=" + urlEncode(MINORVERSION);
  request.headers = {{"Authorization", "Bearer " + accessTokenKey.value()}, {"Accept", "application/json"}};
  qlog::Line("Starting NSURLSession...");
  qlog::Line("Launching NSURL session task");
  qlog::Line("Running loop...");
  http::Outcome outcome = ApiExchange(env_, request);
  qlog::Line("In NSURLSession Completion Handler!");
  qlog::Line(outcome.error ? "Errored out!" : "Successful response!");

  bool ok = false;
  if (!outcome.response || outcome.response->body.empty()) {
    qlog::Line("ERROR - No response received from server");
    if (outcome.error) qlog::Line(outcome.error->description);
    errMsg =
        outcome.error ? http::ToUrlError(*outcome.error).description : "No response received from server";
    errSrc = "TestOAuth2AccessToken";
    errCode = -1000;
  } else {
    std::string text = BodyText(*outcome.response);
    qlog::Line("Response received, parsing.");
    if (ContainsIgnoringCase(text, "CompanyName")) {
      qlog::Line("Response contains CompanyName, which is a successful result.");
      ok = true;
    } else if (ContainsIgnoringCase(text, "Token expired:")) {
      qlog::Line("token is expired, refreshing token.");
      ok = refreshOAuth2Token();
    } else {
      qlog::Line("ERROR - Invalid response received");
      const std::string shown = HideSecrets(text);
      qlog::Line(shown);
      errMsg = shown;
      errSrc = "TestOAuth2AccessToken";
      errCode = -1000;
    }
  }
  return ok;
}
