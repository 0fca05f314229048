// Base64 of RFC 4648 (standard alphabet, "=" padding, one line), with the session string's decoding rule:
// decoding stops without error at the first "=" or at the first character outside the alphabet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

std::string base64_encode(const unsigned char* bytes, uint32_t length);
std::string base64_decode(const std::string& text);

// The UTF-8 bytes of `text`, encoded.
std::string Base64Encode(const std::string& text);
// The decoded bytes up to the first zero byte, as text; nothing when they are not valid UTF-8.
std::optional<std::string> Base64Decode(const std::string& text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& bytes);
