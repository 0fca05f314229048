#include "platform/fmx/fixpt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace fmx {
namespace {

// Removes trailing zeros after a decimal point, then the point itself.
void TrimFraction(std::string* text) {
  size_t point = text->find('.');
  if (point == std::string::npos) return;
  size_t end = text->find_last_not_of('0');
  if (end == point) end = point - 1;
  text->erase(end + 1);
}

// The shortest digits that read back as the same double, written without an exponent: 1e300 gives "1"
// and 300 zeros, not the 301 exact digits of the binary value.
std::string ShortestFixedText(double value) {
  char buffer[64];
  std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (r.ec != std::errc()) return "?";
  std::string text(buffer, r.ptr);  // "-1.2345e+300", "5e-05"
  std::string sign = text[0] == '-' ? "-" : "";
  size_t e = text.find('e');
  std::string digits;
  for (size_t i = sign.size(); i < e; ++i) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  int exponent = std::stoi(text.substr(e + 1));
  long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  long n = static_cast<long>(digits.size());
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= n) return sign + digits + std::string(static_cast<size_t>(point - n), '0');
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." +
         digits.substr(static_cast<size_t>(point));
}

// The double rounded to `decimals` places, from its exact binary value.
std::string RoundedFixedText(double value, int decimals) {
  // The integer part of a double has at most 309 digits.
  std::vector<char> buffer(330 + static_cast<size_t>(decimals));
  std::to_chars_result r =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "?";
  return std::string(buffer.data(), r.ptr);
}

}  // namespace

int64 FixPt::AsLong() const {
  if (std::isnan(value_)) return 0;
  // 2^63 is exact as a double; every double below it converts without overflow.
  if (value_ >= 9223372036854775808.0) return INT64_MAX;
  if (value_ <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64>(value_);
}

std::string FixPt::ToText() const {
  if (!std::isfinite(value_)) return "?";
  int precision = precision_ < 0 ? 0 : (precision_ > 400 ? 400 : precision_);
  // The shortest text that reads back as the same double, unless it has more decimals than the precision
  // keeps: 0.1 + 0.2 shows as 0.3 with precision 16, 1.1 as 1.1 rather than 1.1000000000000001.
  std::string text = ShortestFixedText(value_);
  size_t point = text.find('.');
  if (point != std::string::npos && static_cast<int>(text.size() - point - 1) > precision) {
    text = RoundedFixedText(value_, precision);
  }
  TrimFraction(&text);
  if (text == "-0") text = "0";
  return text;
}

}  // namespace fmx
