#include "platform/text/utf8.h"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

namespace text {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

struct LeadRule {
  int length;               // bytes in the whole sequence; 0: not a lead byte
  unsigned char secondLow;  // allowed range of the second byte
  unsigned char secondHigh;
};

LeadRule RuleFor(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};  // no overlong forms
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

// The bytes of the complete, well-formed sequence starting at `at`; 0 when the sequence there is ill-formed
// or cut short.
size_t WellFormedLength(const std::string& bytes, size_t at) {
  const LeadRule rule = RuleFor(static_cast<unsigned char>(bytes[at]));
  if (rule.length <= 1) return static_cast<size_t>(rule.length);
  if (at + static_cast<size_t>(rule.length) > bytes.size()) return 0;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < rule.secondLow || second > rule.secondHigh) return 0;
  for (int i = 2; i < rule.length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return static_cast<size_t>(rule.length);
}

// Below this many bytes a plain ASCII scan is cheaper than calling the vectorised validator.
constexpr size_t kShortText = 64;

bool AllAscii(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

// Whether the bytes are well-formed: simdjson's vectorised validator (the same definition of well-formed),
// short ASCII texts without calling it.
bool Valid(const char* bytes, size_t size) {
  if (size < kShortText && AllAscii(bytes, size)) return true;
  return simdjson::validate_utf8(bytes, size);
}

// The length of the longest well-formed prefix of `bytes`. Nearly every text is valid, so the whole of it
// is checked first; only a text that fails is walked again to find where, ASCII skipped eight bytes at a
// time.
size_t WellFormedPrefix(const std::string& bytes) {
  const size_t size = bytes.size();
  if (Valid(bytes.data(), size)) return size;
  size_t at = 0;
  while (at < size) {
    if (at + 8 <= size) {
      uint64_t block;
      std::memcpy(&block, bytes.data() + at, sizeof block);
      if ((block & 0x8080808080808080ull) == 0) {
        at += 8;
        continue;
      }
    }
    const size_t length = WellFormedLength(bytes, at);
    if (length == 0) return at;
    at += length;
  }
  return size;
}

// Appends `bytes` from `at` on, each maximal ill-formed subsequence replaced.
void AppendRepaired(const std::string& bytes, size_t at, std::string& text) {
  const size_t size = bytes.size();
  while (at < size) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const LeadRule rule = RuleFor(lead);
    if (rule.length == 1) {
      text.push_back(bytes[at++]);
      continue;
    }
    if (rule.length == 0) {
      text += kReplacement;
      ++at;
      continue;
    }
    // Take continuation bytes while they fit; a sequence cut short is replaced as one unit and
    // the byte that broke it is read again as the start of what follows.
    size_t taken = 1;
    while (taken < static_cast<size_t>(rule.length) && at + taken < size) {
      const auto next = static_cast<unsigned char>(bytes[at + taken]);
      const unsigned char low = taken == 1 ? rule.secondLow : 0x80;
      const unsigned char high = taken == 1 ? rule.secondHigh : 0xBF;
      if (next < low || next > high) break;
      ++taken;
    }
    if (taken == static_cast<size_t>(rule.length)) {
      text.append(bytes, at, taken);
    } else {
      text += kReplacement;
    }
    at += taken;
  }
}

std::string Repaired(const std::string& bytes, size_t validPrefix) {
  std::string text;
  text.reserve(bytes.size() + 16);
  text.append(bytes, 0, validPrefix);
  AppendRepaired(bytes, validPrefix, text);
  return text;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
  return Valid(bytes.data(), bytes.size());
}

bool IsValidUtf8(const char* bytes, size_t size) {
  return Valid(bytes, size);
}

std::string ToUtf8Text(const std::string& bytes) {
  const size_t valid = WellFormedPrefix(bytes);
  if (valid == bytes.size()) return bytes;
  return Repaired(bytes, valid);
}

std::string ToUtf8Text(std::string&& bytes) {
  const size_t valid = WellFormedPrefix(bytes);
  if (valid == bytes.size()) return std::move(bytes);
  return Repaired(bytes, valid);
}

}  // namespace text
