// The session text: the ten items a session info string encodes, built from an API client's fields.
#pragma once

#include "qbo/oauth2_wrapper.h"
#include "qbo/secret_string.h"
#include "qbo/session_text.h"

// FormatSessionText of the client's items. The session info string is this text's Base64Encode. Reads the
// client and changes nothing.
SecretString SessionText(const OAuth2Wrapper& client);
