// OAuth 1.0a (RFC 5849) HMAC-SHA1 signatures: the Authorization header's parameters and their check.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qbo_emulator {

using OAuthParams = std::vector<std::pair<std::string, std::string>>;

// Reads `OAuth k="v", …` into decoded pairs. False when the scheme is not OAuth or the list is malformed.
bool parse_oauth_header(const std::string& header, OAuthParams* params);

// The signature base string of RFC 5849 section 3.4.1. `base_uri` is scheme://host[:port]/path (lower-case
// scheme and host, default ports left out); `params` are the oauth_* (without oauth_signature and realm),
// query and form parameters, decoded.
std::string signature_base_string(const std::string& method, const std::string& base_uri, OAuthParams params);

// Base64 of HMAC-SHA1 over `base` with the key enc(consumer_secret) "&" enc(token_secret).
std::string hmac_sha1_signature(const std::string& base, const std::string& consumer_secret,
                                const std::string& token_secret);

// The base URI of a request: lower-case host, port left out when it is the scheme's default.
std::string normalized_base_uri(const std::string& scheme, const std::string& host_header,
                                const std::string& path);

}  // namespace qbo_emulator
