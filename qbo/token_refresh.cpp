// Renewing the access token with the refresh token, reading the token answer, and proving a token works.
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "document/zeva_json.h"
#include "platform/bundle/settings.h"
#include "platform/http/url_error.h"
#include "platform/log/log.h"
#include "platform/text/ascii.h"
#include "platform/text/saturating.h"
#include "qbo/client_errors.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"

// Renews the access token, either by taking over tokens another session of the company has just
// obtained or by posting the refresh token to the token endpoint. The answer is first searched for
// known error texts; only one that passes goes to parseRefreshResponse, which writes the new
// tokens.
bool OAuth2Wrapper::refreshOAuth2Token() {
  qlog::Scope scope(log_, "refreshOAuth2Token");
  // One refresh of a company at a time; a session that waited for another's takes its tokens, so that the
  // refresh token just replaced is never spent a second time.
  std::unique_lock<std::mutex> renewal;
  if (company_) {
    // Held until the method returns, so the new tokens are published before a waiting session gets
    // past this line.
    renewal = std::unique_lock<std::mutex>(company_->Renewal());
    // Has to follow the lock: asked earlier, it would miss a renewal that finished during the
    // wait.
    if (TakeRenewedTokens()) {
      log_.Line("The access token was renewed by another session; using the renewed token.");
      return true;
    }
  }
  // Copied now because parseRefreshResponse overwrites the field, and PublishTokens needs the
  // token that was spent.
  const SecretString replaced = tokens_.refreshToken;
  if (tokens_.refreshToken.empty()) {
    log_.Line("ERROR: Refresh token is invalid");
    SetErr(client_errors::kNoRefreshToken);
    return false;
  }
  // The lookup runs only when ids are missing; lookedUp is also true when they were already there.
  const bool lookedUp = !MissingClientIds() || getOAuth2ClientInfo();
  if (endpoints_.isDebugSession) log_.Line("Sandbox Session");
  ChooseEnvironment();
  if (credentials_.oauth2ClientID.empty()) {
    // Without a client id the token endpoint can only refuse; the lookup's failure says why.
    if (lookedUp) SetErr(client_errors::kLookupNoClientId);
    return false;
  }

  log_.Line("Setting up refresh request detials");
  log_.Line("Setting OAuth2 client ID and secret");
  log_.Line("Encoding basic auth string");
  // HTTP Basic joins id and secret with a colon and encodes them in Base64. That can be decoded by
  // anyone, so the result is held as a SecretString like the secret itself.
  SecretString credential =
      Base64Encode(credentials_.oauth2ClientID + ":" + credentials_.oauth2ClientSecret.value());
  http::Request request;
  log_.Line("Creating request with refresh url");
  request.url = env_.settings->Get("tokenEndpointURL");
  log_.Line("Setting HTTP header fields");
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Authorization", "Basic " + credential.value()}};
  log_.Line("Setting HTTP method to POST");
  request.method = "POST";
  log_.Line("Setting body content");
  // The refresh token goes in form-encoded, so that no character of it can add a form field.
  request.body = "grant_type=refresh_token&refresh_token=" + urlEncode(tokens_.refreshToken.value());

  log_.Line("Initiating NSURLSession variable");
  log_.Line("Running refresh task");
  http::Outcome outcome = BlockingExchange(env_, request);
  log_.Line("Refresh task complete");
  // This block only logs. A response decides below even if an error came with it.
  if (outcome.error) {
    log_.Line("ERROR DURING TASK:");
    log_.Line(outcome.error->description);
  } else if (outcome.response) {
    log_.Line("TASK GOT RESPONSE");
  }

  auto fail = [&](const ClientErrorSpec& error, const std::string& cause) {
    SetErr(error, cause);
    return false;
  };
  if (!outcome.response) {
    if (outcome.error) {
      log_.Line("ERROR - Error received from server");
      SetErr(client_errors::kRefreshFailed, http::ToUrlError(*outcome.error).description);
    } else {
      log_.Line("ERROR - No response received");
      log_.Line("ERROR - No response received");
      SetErr(client_errors::kRefreshNoAnswer);
    }
    return false;
  }
  log_.Line("response has data");
  if (outcome.response->body.empty()) {
    log_.Line("ERROR - No response received");
    SetErr(client_errors::kRefreshNoAnswer);
    return false;
  }
  std::string text = BodyText(*outcome.response);
  // The checks below search the raw text, while the log and the error message get this copy with
  // the secrets hidden.
  std::string shown = HideSecrets(text);
  // The closing "<" makes the match exact: "<ErrorCode>22<" does not match a code such as 220.
  for (const char* errorCode : {"<ErrorCode>212<", "<ErrorCode>270<", "<ErrorCode>24<", "<ErrorCode>22<"}) {
    if (text.find(errorCode) != std::string::npos) {
      log_.Line("ERROR - Error code received from server.");
      log_.Returning(shown);
      return fail(client_errors::kRefreshFailed, shown);
    }
  }
  if (text.find("{\"error\":") != std::string::npos) {
    log_.Line("ERROR - Error returned from server");
    log_.Returning(shown);
    return fail(client_errors::kRefreshRefused, shown);
  }
  // The first matching check picks the error. {"error":"invalid_grant"} is already taken by the
  // check above; an answer in which error is not the first member can still get here.
  if (text.find("invalid_grant") != std::string::npos) {
    log_.Line("ERROR - Invalid grant received from refresh; refresh token is invalid");
    log_.Returning(shown);
    return fail(client_errors::kRefreshInvalidGrant, "");
  }
  // Has to stay after the invalid_grant check, because that text contains this word and would be
  // reported as the general case.
  if (text.find("invalid") != std::string::npos) {
    log_.Line("ERROR - Invalid response received from refresh; refresh token is invalid");
    log_.Returning(shown);
    return fail(client_errors::kRefreshInvalid, shown);
  }
  log_.Line("Response is not an error. Parsing refresh response..");
  if (parseRefreshResponse(text)) {
    results_.tokensRenewed = true;
    // Published only after the whole answer was read, and with the renewal lock still held. The
    // returned value is kept as the generation this session is at.
    if (company_) pulledGeneration_ = company_->PublishTokens(ExportCompanyState(), replaced);
    return true;
  }
  log_.Returning("ERROR - Failed to parse the refresh token; response format is invalid.");
  return fail(client_errors::kRefreshAnswerUnreadable, "");
}

// Reads a token answer into tokens_ and works out the expiry. The four required names are checked
// before anything is written, so an answer lacking one leaves the tokens as they were.
// x_refresh_token_expires_in is optional and keeps its earlier value when absent.
bool OAuth2Wrapper::parseRefreshResponse(const std::string& text) {
  // The quotes belong to the search: without them "expires_in" and "refresh_token" would also be
  // found inside "x_refresh_token_expires_in".
  for (const char* name : {"\"token_type\"", "\"expires_in\"", "\"refresh_token\"", "\"access_token\""}) {
    if (text.find(name) == std::string::npos) {
      log_.Line("Response is invalid.");
      return false;
    }
  }
  log_.Line("Response contains essential token data as expected");
  ZEVAJson reader;
  for (const std::string& item : reader.GetAuthorizationElements(text)) {
    std::vector<std::string> pieces;
    ZEVAJson::split(item, '=', pieces);
    if (pieces.empty()) continue;
    // An element without a value empties its field. For the access token that fails the check
    // after the loop; for expires_in the default below steps in.
    std::string value = pieces.size() >= 2 ? pieces[1] : "";
    const std::string& name = pieces[0];
    if (name == "access_token")
      tokens_.accessTokenKey = value;
    else if (name == "refresh_token")
      tokens_.refreshToken = value;
    else if (name == "token_type")
      tokens_.tokenType = value;
    else if (name == "expires_in")
      tokens_.expiresIn = value;
    else if (name == "x_refresh_token_expires_in")
      tokens_.refreshTokenExpiresIn = value;
  }
  if (tokens_.accessTokenKey.empty()) {
    log_.Line("Access token is blank. Why?");
    return false;
  }
  log_.Line("Calculating date, done processing response");
  // The default is stored in the field, not just used for the sum, so later readers of expiresIn
  // see it too. With the clock at 1700000000 the expiry becomes 1700003600.
  if (tokens_.expiresIn.empty()) tokens_.expiresIn = "3600";
  tokens_.expiresOn = SaturatingAdd(static_cast<int64_t>(env_.clock->Now()), LeadingInt64(tokens_.expiresIn));
  return true;
}

// Proves the access token by asking for the company's own record. The verdict rests on the text of
// the body, not on the HTTP status: a company name is success, an expiry message leads to a
// refresh, and anything else is a failure.
bool OAuth2Wrapper::testOAuth2AccessToken() {
  qlog::Scope scope(log_, "testOAuth2AccessToken");
  log_.Line("Testing if client ID and dev ID are populated...");
  if (MissingClientIds()) {
    log_.Line("Either client ID or dev ID is blank. Requesting from VEL...");
    getOAuth2ClientInfo();
    log_.Line("Done!");
  }
  log_.Line(endpoints_.isDebugSession ? "Sandbox session desired. Loading Dev client ID, secret and baseURL"
                                      : "Live session deisred. Loading Prod client ID, secret and baseURL");
  ChooseEnvironment();
  // Encoded because the id becomes part of the path twice, where a "/" or "?" in it would change
  // the address.
  std::string company = urlEncode(endpoints_.companyId);
  http::Request request;
  request.url = endpoints_.baseURL + "/v3/company/" + company + "/companyinfo/" + company +
                "?minorversion=" + urlEncode(endpoints_.MINORVERSION);
  request.headers = {{"Authorization", "Bearer " + tokens_.accessTokenKey.value()},
                     {"Accept", "application/json"}};
  log_.Line("Starting NSURLSession...");
  log_.Line("Launching NSURL session task");
  log_.Line("Running loop...");
  http::Outcome outcome = ApiExchange(env_, request, company_.get());
  log_.Line("In NSURLSession Completion Handler!");
  log_.Line(outcome.error ? "Errored out!" : "Successful response!");

  bool ok = false;
  // An empty body counts as no answer, so this branch can run without a transport error; the error
  // set depends on whether there is one.
  if (!outcome.response || outcome.response->body.empty()) {
    log_.Line("ERROR - No response received from server");
    if (outcome.error) log_.Line(outcome.error->description);
    if (outcome.error) {
      SetErr(client_errors::kTokenTestFailed, http::ToUrlError(*outcome.error).description);
    } else {
      SetErr(client_errors::kTokenTestNoAnswer);
    }
  } else {
    std::string text = BodyText(*outcome.response);
    log_.Line("Response received, parsing.");
    if (ContainsIgnoringCase(text, "CompanyName")) {
      log_.Line("Response contains CompanyName, which is a successful result.");
      ok = true;
    } else if (ContainsIgnoringCase(text, "Token expired:")) {
      log_.Line("token is expired, refreshing token.");
      // The outcome of the refresh becomes the outcome of the test; the company request is not
      // repeated with the new token. The refresh locks the company's renewal mutex, which is not
      // recursive, so a caller must not already hold it.
      ok = refreshOAuth2Token();
    } else {
      log_.Line("ERROR - Invalid response received");
      const std::string shown = HideSecrets(text);
      log_.Line(shown);
      SetErr(client_errors::kTokenTestFailed, shown);
    }
  }
  return ok;
}
