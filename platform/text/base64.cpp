/*
 * Converts between bytes and base64 text. Encoding is handed to OpenSSL block by block, while
 * decoding is done here, six bits per character. The strict decoder only checks its input and then
 * relies on the lenient one for the bytes, so both share one alphabet and one bit layout.
 */
#include "platform/text/base64.h"

#include <openssl/evp.h>

#include <cstdint>

namespace text {
namespace {

// The input EVP_EncodeBlock takes at once: a multiple of three, so that only the last block is padded, and
// small enough for its int length.
constexpr size_t kEncodeBlock = 3 * 1024 * 1024;

int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string EncodeBase64(const unsigned char* bytes, size_t length) {
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  std::string out((length + 2) / 3 * 4, '\0');
  size_t written = 0;
  for (size_t at = 0; at < length; at += kEncodeBlock) {
    const size_t block = length - at < kEncodeBlock ? length - at : kEncodeBlock;
    // EVP_EncodeBlock returns the count without the NUL it also writes; the next block overwrites
    // that NUL, and the last one falls on the string's own terminator.
    written += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[written]),
                                                   bytes + at, static_cast<int>(block)));
  }
  out.resize(written);
  return out;
}

std::string EncodeBase64(const std::string& bytes) {
  return EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string DecodeBase64Prefix(const std::string& encoded) {
  std::string out;
  out.reserve(encoded.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (char c : encoded) {
    const int v = ValueOf(c);
    if (v < 0) break;
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((group >> 16) & 0xFF);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, so one byte and four spare bits: "QQ" is 16, 16, making 1040, and
  // 1040 >> 4 is 65, "A". Three hold 18 bits, two bytes and two spare. A single leftover character
  // has too few bits and adds nothing.
  if (count == 2) {
    out += static_cast<char>((group >> 4) & 0xFF);
  } else if (count == 3) {
    out += static_cast<char>((group >> 10) & 0xFF);
    out += static_cast<char>((group >> 2) & 0xFF);
  }
  return out;
}

std::optional<std::string> DecodeBase64(const std::string& encoded) {
  size_t end = encoded.size();
  size_t padding = 0;
  while (end > 0 && encoded[end - 1] == '=') {
    --end;
    ++padding;
  }
  if (padding > 2) return std::nullopt;
  // An "=" before the trailing run fails here too, so the prefix decoder below cannot stop early.
  for (size_t i = 0; i < end; ++i) {
    if (ValueOf(encoded[i]) < 0) return std::nullopt;
  }
  return DecodeBase64Prefix(encoded.substr(0, end));
}

}  // namespace text
