/*
 * Overwrites the client secret, tokens and code with zeros before their memory is released;
 * volatile keeps those writes.
 */
#include "signin-helper/oauth2_authentication.h"

namespace signbird {
namespace {

void Wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

OAuth2Authentication::~OAuth2Authentication() {
  Wipe(clientSecret);
  Wipe(accessToken);
  Wipe(refreshToken);
  Wipe(code);
}

}  // namespace signbird
