// The state of one sign-in: 192 random bits from the kernel, as 32 URL-safe characters (base64url without
// padding). The redirect is accepted only when it brings the same state back.
#pragma once

#include <string>

namespace signbird {

// Empty when the kernel's random source fails (a sign-in is then refused).
std::string NewOAuthState();

}  // namespace signbird
