#include "platform/fmx/text.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include "platform/text/utf8.h"

namespace fmx {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string* out, uint32_t cp) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Widens valid UTF-8 into `out`, which is empty.
void WidenValid(const char* s, size_t n, std::u16string& out) {
  // Most texts are ASCII: one unit per byte, written without growing the string. The ASCII prefix is found
  // eight bytes at a time.
  size_t ascii = 0;
  for (uint64_t block; ascii + 8 <= n; ascii += 8) {
    std::memcpy(&block, s + ascii, sizeof block);
    if ((block & 0x8080808080808080ull) != 0) break;
  }
  while (ascii < n && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(s[i]);
  if (ascii == n) return;
  out.reserve(n);
  size_t i = ascii;
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = length == 1 ? b : length == 2 ? b & 0x1Fu : length == 3 ? b & 0x0Fu : b & 0x07u;
    for (size_t j = 1; j < length; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3Fu);
    AppendCodePoint(&out, cp);
    i += length;
  }
}

// Decodes UTF-8; every maximal ill-formed subsequence becomes one U+FFFD (overlong forms, surrogates and
// values above U+10FFFF are ill-formed). Valid text, nearly all of it, is widened without a repaired copy.
std::u16string DecodeUTF8(const char* s, size_t n) {
  std::u16string out;
  if (text::IsValidUtf8(s, n)) {
    WidenValid(s, n, out);
  } else {
    const std::string valid = text::ToUtf8Text(std::string(s, n));
    WidenValid(valid.data(), valid.size(), out);
  }
  return out;
}

std::u16string DecodeMacRoman(const char* bytes, size_t n) {
  icu::UnicodeString decoded(bytes, static_cast<int32_t>(n), "macintosh");
  if (decoded.isBogus()) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      out.push_back(b < 0x80 ? b : kReplacement);
    }
    return out;
  }
  return std::u16string(decoded.getBuffer(), static_cast<size_t>(decoded.length()));
}

}  // namespace

void Text::Assign(const char* bytes, int encoding) {
  if (bytes == nullptr) {
    units_.clear();
    return;
  }
  size_t n = std::strlen(bytes);
  if (encoding == kEncoding_ASCII_Mac) {
    units_ = DecodeMacRoman(bytes, n);
  } else {
    units_ = DecodeUTF8(bytes, n);
  }
}

void Text::AssignUTF8(const std::string& utf8) {
  units_ = DecodeUTF8(utf8.data(), utf8.size());
}

void Text::AssignUTF8(const char* bytes, size_t size) {
  units_ = DecodeUTF8(bytes, size);
}

void Text::AssignUnicode(const char16_t* units, uint32 size) {
  if (units == nullptr) {
    units_.clear();
    return;
  }
  units_.assign(units, size);
}

void Text::GetUnicode(char16_t* buffer, uint32 position, uint32 size) const {
  if (buffer == nullptr || position >= units_.size()) return;
  size_t count = std::min<size_t>(size, units_.size() - position);
  std::memcpy(buffer, units_.data() + position, count * sizeof(char16_t));
}

std::string Text::GetUTF8(size_t spare) const {
  // Most texts are ASCII: one byte per unit, written without growing the string. The ASCII prefix is found
  // four units at a time.
  size_t ascii = 0;
  for (uint64_t block; ascii + 4 <= units_.size(); ascii += 4) {
    std::memcpy(&block, units_.data() + ascii, sizeof block);
    if ((block & 0xFF80FF80FF80FF80ull) != 0) break;
  }
  while (ascii < units_.size() && units_[ascii] < 0x80) ++ascii;
  std::string out;
  // At most three bytes for each unit after the ASCII prefix (a surrogate pair gives four for two units).
  out.reserve(units_.size() + (units_.size() - ascii) * 2 + spare);
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(units_[i]);
  if (ascii == units_.size()) return out;
  for (size_t i = ascii; i < units_.size(); ++i) {
    uint32_t cp = units_[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units_.size() && units_[i + 1] >= 0xDC00 &&
        units_[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units_[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // an unpaired surrogate has no UTF-8 form
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace fmx
