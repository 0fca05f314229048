// make: a session info string from a refresh token, with the plug-in's own client and session text.
#include <ostream>

#include "platform/log/log.h"
#include "qbo/base64.h"
#include "qbo/oauth2_wrapper.h"
#include "session/qo_error.h"
#include "session/session_info.h"
#include "tools/quillmark-session/commands.h"

namespace qsession {
namespace {

bool IsAlphanumeric(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// A value that would break the session text it is written into ("|*|" separates its items).
bool BreaksSessionText(const std::string& value) {
  if (value.find("|*|") != std::string::npos) return true;
  for (char c : value)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) return true;
  return false;
}

}  // namespace

int MakeSession(const MakeRequest& request, std::ostream& out, std::ostream& err) {
  if (!IsAlphanumeric(request.realm)) {
    err << "quillmark-session: --realm: a company (realm) id is letters and digits\n";
    return kBadInput;
  }
  if (request.refreshToken.empty() || BreaksSessionText(request.refreshToken)) {
    err << "quillmark-session: the refresh token is empty or holds white space, control characters or "
           "\"|*|\"\n";
    return kBadInput;
  }
  // A new client starts with the settings' credentials and redirect page, as the plug-in's does.
  qlog::Log log;  // off: the tool writes no log
  const core::Environment environment = core::ProcessEnvironment(log);
  OAuth2Wrapper client(environment);
  client.setCompanyId(request.realm);
  client.setIsDebugSession(request.sandbox);
  OAuth2Tokens tokens;
  tokens.refreshToken = request.refreshToken;
  client.setTokens(tokens);
  if (!request.clientId.empty()) {
    // Both pairs, so that the refresh finds no empty client id and does not ask the lookup page.
    client.setClientCredentials(request.clientId, request.clientSecret, request.clientId,
                                request.clientSecret);
  }
  if (!client.refreshOAuth2Token()) {
    const ClientError& error = client.error();
    err << "quillmark-session: the refresh token was not accepted\n"
        << QOError(error.errMsg, error.errSrc, error.errType, error.errCode).toString() << "\n";
    return kRefused;
  }
  out << Base64Encode(SessionText(client).value()) << "\n";
  return 0;
}

}  // namespace qsession
