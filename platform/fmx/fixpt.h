// A FileMaker number: fixed point with a precision (digits after the point that are kept).
#pragma once

#include <string>

#include "platform/fmx/types.h"

namespace fmx {

class FixPt {
 public:
  explicit FixPt(int64 value = 0, int precision = 16)
      : value_(static_cast<double>(value)), precision_(precision) {}
  FixPt(double value, int precision) : value_(value), precision_(precision) {}

  double AsDouble() const { return value_; }
  // Truncated toward zero; clamped to the int64 range, 0 for a value that is not a number.
  int64 AsLong() const;
  int precision() const { return precision_; }
  void Assign(double value) { value_ = value; }

  // FileMaker's text form of the number: no exponent, no trailing zeros, at most `precision` decimals.
  std::string ToText() const;

 private:
  double value_;
  int precision_;
};

}  // namespace fmx
