#include "plugin/log_line.h"

#include <cstdio>
#include <cstring>

namespace qlog {
namespace {

// The stamp "%y-%m-%d %H:%M:%S" is 17 characters. Formatting the local time costs a zone lookup, so each
// thread keeps the stamp of the last second it wrote.
constexpr size_t kStampBytes = 17;

struct StampCache {
  std::time_t second = -1;
  char text[32] = {};
};

void AppendStamp(std::string* out) {
  thread_local StampCache cache;
  const std::time_t now = std::time(nullptr);
  if (now != cache.second) {
    std::tm local{};
    localtime_r(&now, &local);
    if (std::strftime(cache.text, sizeof cache.text, "%y-%m-%d %H:%M:%S", &local) != kStampBytes) {
      std::memcpy(cache.text, "00-00-00 00:00:00", kStampBytes);
    }
    cache.second = now;
  }
  out->append(cache.text, kStampBytes);
}

bool IsPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x7F;
}

// The length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), with its code point; 0 when
// the bytes there are not one.
size_t SequenceAt(const unsigned char* p, size_t left, uint32_t* codePoint) {
  const unsigned char lead = p[0];
  size_t length;
  uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07u;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  // Overlong forms, surrogates and values above U+10FFFF are not well formed.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  *codePoint = cp;
  return length;
}

void AppendHexEscape(std::string* out, const char* form, uint32_t value) {
  char buffer[16];
  int n = std::snprintf(buffer, sizeof buffer, form, static_cast<unsigned>(value));
  if (n > 0) out->append(buffer, static_cast<size_t>(n));
}

void AppendControlEscape(std::string* out, unsigned char c) {
  switch (c) {
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    default:
      AppendHexEscape(out, "\\x%02x", c);
  }
}

// Appends `text` escaped, at most kMaxValueCharacters characters of it, then the length note when cut.
// `escape` false copies the characters as they are (for BoundedValue).
void AppendBounded(std::string* out, std::string_view text, bool escape) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0, characters = 0;
  // Most texts are short plain ASCII: copied in one piece.
  while (i < size && IsPlainAscii(p[i]) && i < kMaxValueCharacters) ++i;
  out->append(text.data(), i);
  characters = i;
  if (i == size) return;
  size_t cutAt = size;
  while (i < size) {
    if (characters == kMaxValueCharacters && cutAt == size) cutAt = i;
    const bool writing = cutAt == size;
    const unsigned char c = p[i];
    size_t length = 1;
    if (IsPlainAscii(c)) {
      if (writing) out->push_back(static_cast<char>(c));
    } else if (c < 0x80) {
      if (writing) {
        if (escape) {
          AppendControlEscape(out, c);
        } else {
          out->push_back(static_cast<char>(c));
        }
      }
    } else {
      uint32_t cp = 0;
      length = SequenceAt(p + i, size - i, &cp);
      if (length == 0) {
        length = 1;
        if (writing) {
          if (escape) {
            AppendHexEscape(out, "\\x%02x", c);
          } else {
            out->push_back(static_cast<char>(c));
          }
        }
      } else if (writing) {
        if (escape && (cp <= 0x9F || cp == 0x2028 || cp == 0x2029)) {
          AppendHexEscape(out, "\\u%04x", cp);
        } else {
          out->append(text.data() + i, length);
        }
      }
    }
    i += length;
    ++characters;
  }
  if (cutAt != size) {
    out->append(" \xE2\x80\xA6 (");
    out->append(std::to_string(characters));
    out->append(" characters)");
  }
}

}  // namespace

void AppendLine(std::string* out, std::string_view prefix, std::string_view text, int64_t depth,
                std::string_view id) {
  AppendStamp(out);
  if (!id.empty()) {
    out->append(" [");
    out->append(id.data(), id.size());
    out->push_back(']');
  }
  const int64_t tabs = depth <= 0 ? 1 : depth + 1;
  out->append(static_cast<size_t>(tabs), '\t');
  out->append(prefix.data(), prefix.size());
  AppendBounded(out, text, true);
  out->push_back('\n');
}

std::string BoundedValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() < kMaxValueCharacters * 4 ? value.size() : kMaxValueCharacters * 4 + 32);
  AppendBounded(&out, value, false);
  return out;
}

}  // namespace qlog
