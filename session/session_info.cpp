// Saving the session as one text, and loading it again.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#include "plugin/log.h"
#include "qbo/base64.h"
#include "session/qo_funcs.h"
#include "session/session_info.h"

namespace {

std::vector<std::string> SplitAt(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + separator.size();
  }
  return pieces;
}

}  // namespace

SecretString SessionText(const OAuth2Wrapper& w) {
  char expiresOn[64];
  std::snprintf(expiresOn, sizeof expiresOn, "%f", w.expiresOn ? static_cast<double>(*w.expiresOn) : 0.0);
  return "token_type=" + w.tokenType + "|*|expires_in=" + w.expiresIn +
         "|*|refresh_token=" + w.refreshToken.value() +
         "|*|x_refresh_token_expires_in=" + w.refreshTokenExpiresIn +
         "|*|access_token=" + w.accessTokenKey.value() + "|*|expires_on=" + expiresOn +
         "|*|companyId=" + w.companyId + "|*|callbackUrl=" + w.callbackURL + "|*|oauth_type=2" +
         "|*|debugSession=" + (w.isDebugSession ? "true" : "false");
}

std::string QOFuncs::GetZEVAAuthSerialized() {
  qlog::Scope scope("SSaveSessionInfo");
  // Renewed tokens stay savable even when the load that renewed them failed afterwards: the refresh token
  // they replaced is spent, so they are the session's only way back.
  if (!sessionBegun && !oa2Wrapper->tokensRenewed) {
    qlog::Returning("ERROR - Cannot save session information. Session not begun or authorized.");
    SetError(errors::kSaveNotBegun);
    return "!!ERROR!!";
  }
  try {
    qlog::Line("Forming session string with active session information");
    SecretString text = SessionText(*oa2Wrapper);
    qlog::Line("Encoding session string");
    std::string encoded = Base64Encode(text.value());
    qlog::Returning("Encoded session string. Returning.");
    return encoded;
  } catch (const std::exception&) {
    qlog::Returning("ERROR - Exception while creating the encoded session string");
    SetError(errors::kSaveException);
    return "!!ERROR!!";
  }
}

bool QOFuncs::SetZEVAAuthSerialized(const std::string& sessionInfo) {
  qlog::Scope scope("SLoadSessionInfo");
  try {
    qlog::Line("Decrypting session info string");
    std::optional<std::string> decodedText = Base64Decode(sessionInfo);
    if (!decodedText) {
      qlog::Returning("ERROR - Session info string is invalid.");
      SetError(errors::kSessionInfoInvalid);
      return false;
    }
    SecretString decoded = *decodedText;
    decodedText->assign(decodedText->size(), '\0');

    if (decoded.value().find("oauth_type=2") == std::string::npos) {
      // A session saved in the older OAuth 1.0a format: ten pieces, migrated by the API client.
      if (SplitAt(decoded.value(), "|*|").size() < 10)
        throw std::runtime_error("legacy session text too short");
      if (!oa2Wrapper->migrateOAuth1SessionString(decoded.value())) {
        qlog::Returning("ERROR - Failed to migrate the session data.");
        SetError(oa2Wrapper->errMsg, oa2Wrapper->errSrc, oa2Wrapper->errType, oa2Wrapper->errCode);
        return false;
      }
      qlog::Line("Testing access token for validity...");
      if (oa2Wrapper->testOAuth2AccessToken()) {
        qlog::Returning("Session loaded successfully. Session is valid.");
        sessionBegun = true;
        return true;
      }
    } else {
      qlog::Line("Initiating new copy of OAuth wrapper");
      auto restored = std::make_unique<OAuth2Wrapper>(env_);
      qlog::Line("Splitting OAuth strings");
      std::vector<std::string> items = SplitAt(decoded.value(), "|*|");
      qlog::Line("Parsing session strings");
      for (const std::string& item : items) {
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        // The value is everything after the first "=": a callback URL with its own query stays whole.
        auto value = [&]() -> std::string {
          if (eq == std::string::npos) throw std::runtime_error("session item without a value");
          return item.substr(eq + 1);
        };
        if (key == "token_type") {
          restored->tokenType = value();
          qlog::Line("Token type parsed");
        } else if (key == "expires_in") {
          restored->expiresIn = value();
          qlog::Line("Expires in parsed");
        } else if (key == "refresh_token") {
          restored->refreshToken = value();
          qlog::Line("Refresh token parsed");
        } else if (key == "x_refresh_token_expires_in") {
          restored->refreshTokenExpiresIn = value();
          qlog::Line("Refresh token expires in parsed");
        } else if (key == "access_token") {
          restored->accessTokenKey = value();
          qlog::Line("Access token parsed");
        } else if (key == "expires_on") {
          restored->expiresOn = static_cast<int64_t>(std::strtoll(value().c_str(), nullptr, 10));
          qlog::Line("Expires on parsed");
        } else if (key == "companyId") {
          restored->companyId = value();
          qlog::Line("Company ID parsed");
        } else if (key == "callbackUrl") {
          restored->callbackURL = value();
          qlog::Line("Callback URL parsed");
        } else if (key == "oauth_type") {
          restored->setIsOAuth2(value() == "2");
          qlog::Line("OAuth 2 parsed");
        } else if (key == "debugSession") {
          std::string v = value();
          restored->isDebugSession = v == "true" || v == "1";
          qlog::Line("Debug session parsed");
        }
      }
      qlog::Line("Done parsing session strings.");
      qlog::Line("Merging wrappers");
      bool merged = oa2Wrapper->mergeWrappers(*restored);
      qlog::Line("Done merging wrappers");
      if (merged) {
        qlog::Returning("Session loaded successfully. Session is valid.");
        sessionBegun = true;
        return true;
      }
    }
    qlog::Line("ERROR - Session is invalid");
    if (!oa2Wrapper->errMsg.empty()) {
      qlog::Returning(oa2Wrapper->errMsg);
      SetError(oa2Wrapper->errMsg, oa2Wrapper->errSrc, oa2Wrapper->errType, oa2Wrapper->errCode);
    } else {
      qlog::Returning("No valid response from testing OAuth2 access token.");
      SetError(errors::kTokenTestNoAnswer);
    }
    return false;
  } catch (const std::exception&) {
    qlog::Returning("ERROR - Exception when decoding the session string");
    SetError(errors::kLoadException);
    return false;
  }
}
