// The token request of a web sign-in: the authorization code exchanged at the token URL with the client
// credentials (authorization-code grant, HTTP Basic), its JSON answer read into the authentication object.
// Asynchronous on the main loop of the calling thread; the callback runs there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "signin-helper/oauth2_authentication.h"

namespace signbird {

struct TokenOutcome {
  bool ok = false;
  std::string error;  // what went wrong, for people; no secrets
  std::string body;   // the answer body of a failed request, when one came
};

// `text` percent-encoded as the token request's form writes it: every byte but letters, digits and "-._~".
std::string FormEscaped(const std::string& text);

// The credential of the token request's "Authorization: Basic" header: Base64 of the client id, ":" and
// the client secret. A secret.
std::string BasicCredential(const OAuth2Authentication& auth);

// REQUIRES: `auth` has code, tokenURL, redirectURI and the client credentials set.
void RequestTokens(std::shared_ptr<OAuth2Authentication> auth, std::function<void(const TokenOutcome&)> done);

}  // namespace signbird
