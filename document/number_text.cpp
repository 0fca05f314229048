#include "document/number_text.h"

#include <charconv>
#include <cmath>

std::string IntegerText(int64_t value) {
  return std::to_string(value);
}

std::string RealText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Plain decimals for every amount a company can hold; exponent form only far outside them, where plain
  // digits would run to hundreds of characters.
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer, result.ptr);
}
