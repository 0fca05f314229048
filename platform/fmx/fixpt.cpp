#include "platform/fmx/fixpt.h"

#include <charconv>
#include <cmath>
#include <cstdint>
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

std::string FixedText(double value, int decimals) {
  // The integer part of a double has at most 309 digits.
  std::vector<char> buffer(330 + static_cast<size_t>(decimals));
  std::to_chars_result r = decimals < 0 ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                        std::chars_format::fixed)
                                        : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                        std::chars_format::fixed, decimals);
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
  std::string text = FixedText(value_, -1);
  size_t point = text.find('.');
  if (point != std::string::npos && static_cast<int>(text.size() - point - 1) > precision) {
    text = FixedText(value_, precision);
  }
  TrimFraction(&text);
  if (text == "-0") text = "0";
  return text;
}

}  // namespace fmx
