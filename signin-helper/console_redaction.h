// What of a text may be shown on the console. A token endpoint that refuses a code may echo the request
// back, and the sheet's error texts may quote what a server said: none of the sign-in's secrets may reach
// the console through them.
#pragma once

#include <string>

#include "signin-helper/oauth2_authentication.h"

namespace signbird {

// `text` with the token members of a JSON object ("access_token", "refresh_token", "id_token") replaced by
// "HIDDEN", and every secret of `auth` (none when null) wherever it stands (the client secret, the Basic
// credential made with it, the authorization code and the tokens, each also percent-encoded or with "/"
// written "\/") replaced by "HIDDEN".
std::string ForConsole(const std::string& text, const OAuth2Authentication* auth);

}  // namespace signbird
