// Saving the session as one text, and loading it again.
#include <exception>
#include <stdexcept>

#include "platform/log/log.h"
#include "qbo/base64.h"
#include "session/qo_funcs.h"
#include "session/session_info.h"

namespace {

// The progress line written for each item read, indexed by SessionItem.
const char* const kItemReadLines[kSessionItemCount] = {
    "Token type parsed",   "Expires in parsed",    "Refresh token parsed", "Refresh token expires in parsed",
    "Access token parsed", "Expires on parsed",    "Company ID parsed",    "Callback URL parsed",
    "OAuth 2 parsed",      "Debug session parsed",
};

// Copies the items the text held into `client`; the others keep the client's initial values.
void TakeItems(const SessionTextReading& reading, OAuth2Wrapper* client) {
  const SessionItems& items = reading.items;
  OAuth2Tokens tokens = client->tokens();
  if (reading.Has(SessionItem::kTokenType)) tokens.tokenType = items.tokenType;
  if (reading.Has(SessionItem::kExpiresIn)) tokens.expiresIn = items.expiresIn;
  if (reading.Has(SessionItem::kRefreshToken)) tokens.refreshToken = items.refreshToken;
  if (reading.Has(SessionItem::kRefreshTokenExpiresIn))
    tokens.refreshTokenExpiresIn = items.refreshTokenExpiresIn;
  if (reading.Has(SessionItem::kAccessToken)) tokens.accessTokenKey = items.accessToken;
  if (reading.Has(SessionItem::kExpiresOn)) tokens.expiresOn = items.expiresOn;
  client->setTokens(tokens);
  if (reading.Has(SessionItem::kCompanyId)) client->setCompanyId(items.companyId);
  if (reading.Has(SessionItem::kCallbackUrl)) client->setCallbackURL(items.callbackUrl);
  if (reading.Has(SessionItem::kOAuthType)) client->setIsOAuth2(items.isOAuth2);
  if (reading.Has(SessionItem::kDebugSession)) client->setIsDebugSession(items.debugSession);
}

}  // namespace

SecretString SessionText(const OAuth2Wrapper& w) {
  const OAuth2Tokens& tokens = w.tokens();
  const ClientEndpoints& endpoints = w.endpoints();
  SessionItems items;
  items.tokenType = tokens.tokenType;
  items.expiresIn = tokens.expiresIn;
  items.refreshToken = tokens.refreshToken;
  items.refreshTokenExpiresIn = tokens.refreshTokenExpiresIn;
  items.accessToken = tokens.accessTokenKey;
  items.expiresOn = tokens.expiresOn;
  items.companyId = endpoints.companyId;
  items.callbackUrl = endpoints.callbackURL;
  items.isOAuth2 = endpoints.isOAuth2;
  items.debugSession = endpoints.isDebugSession;
  return FormatSessionText(items);
}

std::string QOFuncs::GetZEVAAuthSerialized() {
  SessionState& s = State();
  qlog::Scope scope(log_, "SSaveSessionInfo");
  // Renewed tokens stay savable even when the load that renewed them failed afterwards: the refresh token
  // they replaced is spent, so they are the session's only way back.
  if (!s.sessionBegun && !s.oa2Wrapper->results().tokensRenewed) {
    log_.Returning("ERROR - Cannot save session information. Session not begun or authorized.");
    SetError(errors::kSaveNotBegun);
    return "!!ERROR!!";
  }
  try {
    s.oa2Wrapper->PullCompany();  // the company's tokens as they are now, renewed by any session
    log_.Line("Forming session string with active session information");
    SecretString text = SessionText(*s.oa2Wrapper);
    log_.Line("Encoding session string");
    std::string encoded = Base64Encode(text.value());
    log_.Returning("Encoded session string. Returning.");
    return encoded;
  } catch (const std::exception&) {
    log_.Returning("ERROR - Exception while creating the encoded session string");
    SetError(errors::kSaveException);
    return "!!ERROR!!";
  }
}

bool QOFuncs::SetZEVAAuthSerialized(const std::string& sessionInfo) {
  SessionState& s = State();
  qlog::Scope scope(log_, "SLoadSessionInfo");
  // A load that succeeds must not leave an earlier call's failure in the record.
  ClearError();
  // The string is loaded into a client that holds nothing of the company before: only a load that
  // succeeds gives the session a company, so a failed one can never leave the previous company live
  // (a create meant for the new company would land in the old one) nor mix the two in a saved string.
  s.oa2Wrapper->ForgetCompany();
  const bool loaded = LoadSessionText(sessionInfo);
  if (loaded) {
    AdoptLoadedCompany(s);
  } else {
    AbandonLoad(s);
  }
  return loaded;
}

bool QOFuncs::LoadSessionText(const std::string& sessionInfo) {
  SessionState& s = State();
  try {
    log_.Line("Decrypting session info string");
    std::optional<std::string> decodedText = Base64Decode(sessionInfo);
    if (!decodedText) {
      log_.Returning("ERROR - Session info string is invalid.");
      SetError(errors::kSessionInfoInvalid);
      return false;
    }
    SecretString decoded = *decodedText;
    decodedText->assign(decodedText->size(), '\0');

    if (IsLegacySessionText(decoded.value())) {
      // A session saved in the older OAuth 1.0a format: ten pieces, migrated by the API client.
      if (SessionTextPieceCount(decoded.value()) < 10)
        throw std::runtime_error("legacy session text too short");
      if (!s.oa2Wrapper->migrateOAuth1SessionString(decoded.value())) {
        log_.Returning("ERROR - Failed to migrate the session data.");
        CopyClientError();
        return false;
      }
      // The migrated tokens are the session's only live ones from now on (the OAuth 1.0a session they
      // replace is gone): they stay savable and are the company's, whatever the test says.
      OAuth2Wrapper& client = *s.oa2Wrapper;
      client.markTokensRenewed();
      std::shared_ptr<CompanySession> company =
          CompanyFor(client.endpoints().isDebugSession, client.endpoints().companyId);
      company->PublishTokens(client.ExportCompanyState(), SecretString());
      client.AttachLoading(std::move(company));
      log_.Line("Testing access token for validity...");
      if (s.oa2Wrapper->testOAuth2AccessToken()) {
        log_.Returning("Session loaded successfully. Session is valid.");
        s.sessionBegun = true;
        return true;
      }
    } else {
      log_.Line("Initiating new copy of OAuth wrapper");
      auto restored = std::make_unique<OAuth2Wrapper>(env_);
      log_.Line("Splitting OAuth strings");
      log_.Line("Parsing session strings");
      SessionTextReading reading;
      std::string damage;
      bool parsed = ParseSessionText(decoded.value(), &reading, &damage);
      for (SessionItem item : reading.read) log_.Line(kItemReadLines[static_cast<size_t>(item)]);
      if (!parsed) throw std::runtime_error(damage);
      TakeItems(reading, restored.get());
      // A refresh during the merge renews the company's tokens once, however many sessions load the
      // string at once; a string whose refresh token has been spent takes the tokens that replaced it.
      s.oa2Wrapper->AttachLoading(
          CompanyFor(restored->endpoints().isDebugSession, restored->endpoints().companyId));
      log_.Line("Done parsing session strings.");
      log_.Line("Merging wrappers");
      bool merged = s.oa2Wrapper->mergeWrappers(*restored);
      log_.Line("Done merging wrappers");
      if (merged) {
        log_.Returning("Session loaded successfully. Session is valid.");
        s.sessionBegun = true;
        return true;
      }
    }
    log_.Line("ERROR - Session is invalid");
    if (!s.oa2Wrapper->error().errMsg.empty()) {
      log_.Returning(s.oa2Wrapper->error().errMsg);
      CopyClientError();
    } else {
      log_.Returning("No valid response from testing OAuth2 access token.");
      SetError(errors::kTokenTestNoAnswer);
    }
    return false;
  } catch (const std::exception&) {
    log_.Returning("ERROR - Exception when decoding the session string");
    SetError(errors::kLoadException);
    return false;
  }
}
