// ASCII letter-case helpers: service names, operation words and field names are compared without regard to
// the case of their ASCII letters; other bytes (UTF-8 sequences included) are left as they are. None of them
// looks at the process locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline char ToLowerAsciiChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char ToUpperAsciiChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ToLowerAscii(std::string text) {
  for (char& c : text) c = ToLowerAsciiChar(c);
  return text;
}

inline std::string ToUpperAscii(std::string text) {
  for (char& c : text) c = ToUpperAsciiChar(c);
  return text;
}

// True when the two byte ranges are equal once ASCII letters are upper-cased. Allocates nothing; inline
// because field reading calls it for every member it passes.
inline bool EqualsIgnoreAsciiCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    // Equal bytes, or bytes that differ only in bit 0x20 and are letters.
    if (x != y && ((x ^ y) != 0x20 || static_cast<unsigned char>((x | 0x20) - 'a') > 'z' - 'a')) return false;
  }
  return true;
}

inline bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b) {
  return EqualsIgnoreAsciiCase(a.data(), a.size(), b.data(), b.size());
}

// True when `word` occurs in `text` once ASCII letters are upper-cased (the empty word always does).
// Allocates nothing: it sits on the field-reading path.
inline bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (EqualsIgnoreAsciiCase(text.data() + at, word.size(), word.data(), word.size())) return true;
  }
  return false;
}
