#include "platform/log/log_line.h"

#include <cstdio>
#include <cstring>

namespace qlog {
namespace {

// The stamp "%y-%m-%d %H:%M:%S" is 17 characters.
constexpr size_t kStampBytes = 17;

void RefreshStamp(Stamp* stamp) {
  const std::time_t now = std::time(nullptr);
  if (now == stamp->second) return;
  std::tm local{};
  localtime_r(&now, &local);
  if (std::strftime(stamp->text, sizeof stamp->text, "%y-%m-%d %H:%M:%S", &local) != kStampBytes) {
    std::memcpy(stamp->text, "00-00-00 00:00:00", kStampBytes);
  }
  stamp->second = now;
}

bool IsPlainAscii(unsigned char c) {
  return c >= 0x20 && c < 0x7F;
}

// The length of the run of plain ASCII (0x20 to 0x7E) that `text` begins with, at most `limit`; eight
// bytes at a time, since most lines are nothing else.
size_t PlainRun(std::string_view text, size_t limit) {
  const char* p = text.data();
  const size_t end = text.size() < limit ? text.size() : limit;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= end; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    const uint64_t below = (w - 0x20 * kOnes) & ~w & kHigh;  // a byte under 0x20
    const uint64_t x = w ^ (0x7F * kOnes);
    const uint64_t del = (x - kOnes) & ~x & kHigh;  // a byte 0x7F
    if (((w & kHigh) | below | del) != 0) break;
  }
  while (i < end && IsPlainAscii(static_cast<unsigned char>(p[i]))) ++i;
  return i;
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

void AppendHexEscape(LineBuffer* out, const char* form, uint32_t value) {
  char buffer[16];
  int n = std::snprintf(buffer, sizeof buffer, form, static_cast<unsigned>(value));
  if (n > 0) out->Append(buffer, static_cast<size_t>(n));
}

void AppendControlEscape(LineBuffer* out, unsigned char c) {
  switch (c) {
    case '\n':
      out->Append("\\n");
      return;
    case '\r':
      out->Append("\\r");
      return;
    case '\t':
      out->Append("\\t");
      return;
    default:
      AppendHexEscape(out, "\\x%02x", c);
  }
}

// The characters of `bytes` as the length note counts them: every byte that does not continue a UTF-8
// sequence. Eight bytes at a time: the note of a megabyte answer must not cost a walk through it byte by
// byte.
size_t CountCharacters(const unsigned char* bytes, size_t size) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t count = 0, i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    // A continuation byte is 10xxxxxx: its top bit set and the one below it clear.
    const uint64_t continuation = w & ~(w << 1) & kHigh;
    count += 8 - static_cast<size_t>(__builtin_popcountll(continuation));
  }
  for (; i < size; ++i) count += (bytes[i] & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Appends `text` from byte `i` on (the `i` bytes before it plain and already written), escaped, as far as
// kMaxValueCharacters characters in all, then the length note when cut.
void AppendRest(LineBuffer* out, std::string_view text, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t characters = i;
  while (i < size && characters < kMaxValueCharacters) {
    const unsigned char c = p[i];
    size_t length = 1;
    if (IsPlainAscii(c)) {
      out->Push(static_cast<char>(c));
    } else if (c < 0x80) {
      AppendControlEscape(out, c);
    } else {
      uint32_t cp = 0;
      length = SequenceAt(p + i, size - i, &cp);
      if (length == 0) {
        length = 1;
        AppendHexEscape(out, "\\x%02x", c);
      } else if (cp <= 0x9F || cp == 0x2028 || cp == 0x2029) {
        AppendHexEscape(out, "\\u%04x", cp);
      } else {
        out->Append(text.data() + i, length);
      }
    }
    i += length;
    ++characters;
  }
  if (i < size) {
    // A sequence cut by the end counts byte by byte here as above; the rest by its lead bytes.
    characters += CountCharacters(p + i, size - i);
    out->Append(" \xE2\x80\xA6 (");
    out->Append(std::to_string(characters));
    out->Append(" characters)");
  }
}

}  // namespace

void LineBuffer::Grow(size_t needed) {
  size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
  while (capacity < needed) capacity *= 2;
  std::unique_ptr<char[]> bytes(new char[capacity]);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void LineBuffer::clear() {
  size_ = 0;
  if (capacity_ > (1u << 20)) {
    bytes_.reset();
    capacity_ = 0;
  }
}

void AppendLine(LineBuffer* out, Stamp* stamp, std::initializer_list<std::string_view> prefix,
                std::string_view text, int64_t depth, std::string_view id) {
  RefreshStamp(stamp);
  const size_t tabs = depth <= 0 ? 1 : static_cast<size_t>(depth) + 1;
  size_t fixed = kStampBytes + (id.empty() ? 0 : id.size() + 3) + tabs;
  for (std::string_view part : prefix) fixed += part.size();
  const size_t plain = PlainRun(text, kMaxValueCharacters);
  const bool whole = plain == text.size();
  // One piece of memory for the whole line in the common case (plain text under the bound).
  char* w = out->Extend(fixed + plain + (whole ? 1 : 0));
  std::memcpy(w, stamp->text, kStampBytes);
  w += kStampBytes;
  if (!id.empty()) {
    *w++ = ' ';
    *w++ = '[';
    std::memcpy(w, id.data(), id.size());
    w += id.size();
    *w++ = ']';
  }
  for (size_t i = 0; i < tabs; ++i) *w++ = '\t';  // a few: a call to memset costs more
  for (std::string_view part : prefix) {
    if (!part.empty()) std::memcpy(w, part.data(), part.size());
    w += part.size();
  }
  if (plain > 0) std::memcpy(w, text.data(), plain);
  w += plain;
  if (whole) {
    *w = '\n';
    return;
  }
  AppendRest(out, text, plain);
  out->Push('\n');
}

}  // namespace qlog
