/*
 * Stateless string helpers: a prefix test, URL-safe Base64, random identifiers and strict number
 * parsing. The hex helper builds on the random token helper, so both draw on the same source.
 */
#include "tools/qbo-emulator/src/text_util.h"

#include <openssl/rand.h>

#include "platform/text/base64.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>

namespace qbo_emulator {

bool starts_with(const std::string& text, const std::string& prefix) {
  // compare() clamps the length to what the text has, so a text shorter than the prefix compares
  // unequal instead of being read past its end.
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string base64url_encode(const std::string& bytes) {
  std::string out = text::EncodeBase64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string random_token(size_t count) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string raw(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&raw[0]), static_cast<int>(count)) != 1) {
    std::random_device device;
    for (char& c : raw) c = static_cast<char>(device());
  }
  for (char& c : raw) c = kAlphabet[static_cast<unsigned char>(c) % 62];
  return raw;
}

std::string random_hex(size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = random_token(count);
  for (char& c : text) c = kDigits[static_cast<unsigned char>(c) % 16];
  return text;
}

bool parse_number(const std::string& text, double* value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  // strtod alone would also take "inf", "nan" and hexadecimal such as "0x10"; limiting the
  // characters first rules those out.
  for (char c : text) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' ||
          c == 'E'))
      return false;
  }
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5-2" ends early and is refused, with
  // *value left untouched.
  if (end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

}  // namespace qbo_emulator
