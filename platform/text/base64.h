// Base64 of RFC 4648: the standard alphabet, "=" padding, one line without breaks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace text {

std::string EncodeBase64(const unsigned char* bytes, size_t length);
std::string EncodeBase64(const std::string& bytes);

// The lenient reading that stored session strings are read with: decoding stops without error at the first
// "=" or at the first character outside the alphabet, and a final partial group gives what whole bytes it
// holds.
std::string DecodeBase64Prefix(const std::string& encoded);

// The strict reading: nothing but alphabet characters, then at most two "="; nothing otherwise.
std::optional<std::string> DecodeBase64(const std::string& encoded);

}  // namespace text
