#include "document/number_text.h"

#include <charconv>
#include <cmath>

std::string IntegerText(int64_t value) {
  return std::to_string(value);
}

std::string RealText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer, result.ptr);
}
