// The session string's Base64 rules: what is encoded is UTF-8 text, and what is decoded is read leniently
// (see text::DecodeBase64Prefix) and must come back as text.
#pragma once

#include <optional>
#include <string>

// The UTF-8 bytes of `text`, encoded.
std::string Base64Encode(const std::string& text);
// The decoded bytes up to the first zero byte, as text; nothing when they are not valid UTF-8.
std::optional<std::string> Base64Decode(const std::string& text);
