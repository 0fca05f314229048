// ASCII letter-case helpers: service names, operation words and field names are compared without regard to
// the case of their ASCII letters; other bytes (UTF-8 sequences included) are left as they are.
#pragma once

#include <string>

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

inline bool ContainsIgnoringCase(const std::string& text, const std::string& word) {
  return ToUpperAscii(text).find(ToUpperAscii(word)) != std::string::npos;
}
