// The OAuth 2.0 tokens of a session as the token endpoint gave them, and the moment the access token
// expires: what a refresh renews, a session text saves and a company shares. The member names are those
// of the session text and the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qbo/secret_string.h"

struct OAuth2Tokens {
  SecretString accessTokenKey;
  std::string tokenType;
  std::string expiresIn;
  SecretString refreshToken;
  std::string refreshTokenExpiresIn;
  std::optional<int64_t> expiresOn;  // seconds since 1970-01-01 00:00 UTC
};
