#pragma once

#include <jansson.h>

#include <cstddef>
#include <string>

namespace reference {

// Member-name helpers shared by the writing and reading sides. Only ASCII letters change case;
// every other byte (UTF-8 sequences included) is compared as it stands.

std::string ToUpperAscii(const std::string& text);
std::string ToLowerAscii(const std::string& text);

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

// The value of the first member of `object`, in document order, whose name equals `name` without regard
// to ASCII case; null when there is none or `object` is not an object. Borrowed.
json_t* FindMemberIgnoreCase(const json_t* object, const std::string& name);

// The value of the member named exactly `name` (embedded zero bytes allowed); null when none. Borrowed.
json_t* FindMemberExact(const json_t* object, const std::string& name);

}  // namespace reference
