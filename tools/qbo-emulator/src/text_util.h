// Text helpers shared by the handlers: prefixes, the URL-safe Base64 of tokens, random ids, numbers.
#pragma once

#include <string>

namespace qbo_emulator {

bool starts_with(const std::string& text, const std::string& prefix);

// RFC 4648 URL-safe alphabet without padding.
std::string base64url_encode(const std::string& bytes);

// `count` random letters and digits from a cryptographic source.
std::string random_token(size_t count);
// `count` random lower-case hexadecimal digits.
std::string random_hex(size_t count);

// Parses a whole decimal number (optional sign, fraction, exponent); false for anything else.
bool parse_number(const std::string& text, double* value);

}  // namespace qbo_emulator
