#include "platform/fmx/text.h"

#include <unicode/unistr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "platform/text/utf8.h"

namespace fmx {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
// Texts up to this long (most arguments and results) are converted on the stack.
constexpr size_t kShortText = 64;

void AppendCodePoint(std::u16string* out, uint32_t cp) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Widens the ASCII bytes at the start of s[0, n) into `out` (one unit each), eight at a time; answers how
// many there were. REQUIRES: `out` has room for n units.
size_t WidenAsciiPrefix(const char* s, size_t n, char16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time where the processor has the instructions (every x86-64 one does).
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(bytes) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
  if (i + 8 <= n) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(bytes) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
      i += 8;
    }
  }
#else
  for (uint64_t block; i + 8 <= n; i += 8) {
    std::memcpy(&block, s + i, sizeof block);
    if ((block & 0x8080808080808080ull) != 0) break;
    for (size_t j = 0; j < 8; ++j) out[i + j] = static_cast<char16_t>((block >> (8 * j)) & 0xFF);
  }
#endif
  for (; i < n && static_cast<unsigned char>(s[i]) < 0x80; ++i) out[i] = static_cast<char16_t>(s[i]);
  return i;
}

// Narrows the ASCII units at the start of u[0, n) into `out` (one byte each); answers how many there were.
// REQUIRES: `out` has room for n bytes.
size_t NarrowAsciiPrefix(const char16_t* u, size_t n, char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i + 8));
    const __m128i above = _mm_and_si128(_mm_or_si128(first, second), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(above, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
  }
  if (i + 8 <= n) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(units, high), zero)) == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
      i += 8;
    }
  }
#else
  for (uint64_t block; i + 4 <= n; i += 4) {
    std::memcpy(&block, u + i, sizeof block);
    if ((block & 0xFF80FF80FF80FF80ull) != 0) break;
    for (size_t j = 0; j < 4; ++j) out[i + j] = static_cast<char>((block >> (16 * j)) & 0x7F);
  }
#endif
  for (; i < n && u[i] < 0x80; ++i) out[i] = static_cast<char>(u[i]);
  return i;
}

// Widens valid UTF-8 s[from, n) onto `out`, which holds the units of s[0, from).
void WidenValid(const char* s, size_t n, size_t from, std::u16string& out) {
  size_t i = from;
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = length == 1 ? b : length == 2 ? b & 0x1Fu : length == 3 ? b & 0x0Fu : b & 0x07u;
    for (size_t j = 1; j < length; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3Fu);
    AppendCodePoint(&out, cp);
    i += length;
  }
}

// Decodes UTF-8 into `out`; every maximal ill-formed subsequence becomes one U+FFFD (overlong forms,
// surrogates and values above U+10FFFF are ill-formed). Most texts are ASCII: they are widened in one pass,
// without a check of their own (ASCII is valid) and without growing the string. The rest of a text after
// its ASCII start is checked, and only an invalid text is repaired first.
void DecodeUTF8(const char* s, size_t n, std::u16string& out) {
  // The text's storage is reused, unless that would keep far more than this text needs.
  if (out.capacity() > 2 * n + 64) std::u16string().swap(out);
  if (n <= kShortText) {
    // Widened on the stack, then copied once: the string is not first filled with zeros.
    char16_t units[kShortText];
    if (WidenAsciiPrefix(s, n, units) == n) {
      out.assign(units, n);
      return;
    }
  }
  out.resize(n);
  const size_t ascii = WidenAsciiPrefix(s, n, &out[0]);
  if (ascii == n) return;
  out.resize(ascii);
  if (text::IsValidUtf8(s + ascii, n - ascii)) {
    WidenValid(s, n, ascii, out);
    return;
  }
  const std::string valid = text::ToUtf8Text(std::string(s, n));
  out.clear();
  WidenValid(valid.data(), valid.size(), 0, out);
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
    DecodeUTF8(bytes, n, units_);
  }
}

void Text::AssignUTF8(const std::string& utf8) {
  DecodeUTF8(utf8.data(), utf8.size(), units_);
}

void Text::AssignUTF8(const char* bytes, size_t size) {
  DecodeUTF8(bytes, size, units_);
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
  // Most texts are ASCII: one byte per unit, narrowed many units at a time; a short one on the stack and then
  // copied once, a longer one straight into the string.
  const size_t n = units_.size();
  if (n <= kShortText && spare == 0) {
    char bytes[kShortText];
    if (NarrowAsciiPrefix(units_.data(), n, bytes) == n) return std::string(bytes, n);
  }
  std::string out;
  if (spare > 0) out.reserve(n + spare);
  out.resize(n);
  const size_t ascii = NarrowAsciiPrefix(units_.data(), n, &out[0]);
  if (ascii == n) return out;
  // At most three bytes for each unit after the ASCII prefix (a surrogate pair gives four for two units).
  out.resize(ascii);
  out.reserve(n + (n - ascii) * 2 + spare);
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
