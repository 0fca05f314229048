// The user's keychain through the secret service: the authorization of a finished sign-in is kept under
// one item name. Without a running secret service (no session bus) nothing is stored and the sign-in goes
// on without it.
#pragma once

#include <string>

#include "signin-helper/oauth2_authentication.h"

namespace signbird {

void StoreAuthorization(const std::string& itemName, const OAuth2Authentication& auth);

}  // namespace signbird
