/*
 * Wraps the platform codec for session text; decoding cuts at the first zero byte before checking
 * UTF-8, so later bytes cannot fail it.
 */
#include "qbo/base64.h"

#include "platform/text/base64.h"
#include "platform/text/utf8.h"

std::string Base64Encode(const std::string& text) {
  return text::EncodeBase64(text);
}

std::optional<std::string> Base64Decode(const std::string& encoded) {
  std::string bytes = text::DecodeBase64Prefix(encoded);
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  if (!text::IsValidUtf8(bytes)) return std::nullopt;
  return bytes;
}
