// Text helpers shared by the handlers: case, encodings, random ids.
#pragma once

#include <string>

namespace qbo_emulator {

std::string to_lower(std::string text);
bool equals_ignoring_case(const std::string& a, const std::string& b);
bool starts_with(const std::string& text, const std::string& prefix);

// Replaces every invalid UTF-8 sequence by U+FFFD so the text can travel inside JSON.
std::string sanitize_utf8(const std::string& text);

std::string base64_encode(const std::string& bytes);
// Standard alphabet with padding; false on any other character.
bool base64_decode(const std::string& text, std::string* bytes);
// RFC 4648 URL-safe alphabet without padding.
std::string base64url_encode(const std::string& bytes);

// Percent-decoding of a URL component ("+" stays "+").
std::string percent_decode(const std::string& text);
// RFC 3986 encoding: everything but ALPHA / DIGIT / "-" / "." / "_" / "~".
std::string percent_encode(const std::string& text);

// `count` random letters and digits from a cryptographic source.
std::string random_token(size_t count);
// `count` random lower-case hexadecimal digits.
std::string random_hex(size_t count);

// Parses a whole decimal number (optional sign, fraction, exponent); false for anything else.
bool parse_number(const std::string& text, double* value);

}  // namespace qbo_emulator
