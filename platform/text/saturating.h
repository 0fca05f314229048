// Numbers from outside (answers, field values, saved sessions) brought into a fixed-width type: values out
// of range stop at the type's bound instead of wrapping.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

inline int32_t SaturatedInt32(long long value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Truncated toward zero; NaN gives 0.
inline int32_t SaturatedInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The integer at the start of `text` (after optional white space and sign), as strtoll reads it; digits
// beyond the 64-bit range give its bound. No digits give 0.
inline int64_t LeadingInt64(const std::string& text) {
  return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));  // strtoll saturates on overflow
}

inline int32_t LeadingInt32(const std::string& text) {
  return SaturatedInt32(static_cast<long long>(LeadingInt64(text)));
}

inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
