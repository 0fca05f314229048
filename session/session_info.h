// The session text: the ten items a session info string encodes, built from an API client's fields.
#pragma once

#include "qbo/oauth2_wrapper.h"
#include "qbo/secret_string.h"

// "token_type=…|*|expires_in=…|*|…|*|oauth_type=2|*|debugSession=…", values written as they are. The session
// info string is this text's Base64Encode. Reads the client and changes nothing.
SecretString SessionText(const OAuth2Wrapper& client);
