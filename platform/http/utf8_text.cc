#include "platform/http/utf8_text.h"

namespace http {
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

}  // namespace

std::string ToUtf8Text(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  const size_t size = bytes.size();
  size_t at = 0;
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
  return text;
}

}  // namespace http
