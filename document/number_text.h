#pragma once

#include <cstdint>
#include <string>

// Decimal digits with a leading "-" for negative values.
std::string IntegerText(int64_t value);

// The shortest digits that read back as the same number, written as a plain decimal for magnitudes from
// 1e-6 up to 1e15 (1234567.89 -> "1234567.89", 100.50 -> "100.5", 3.0 -> "3") and in exponent form outside
// them ("1e+300"). Amounts keep every digit: a total of 12345.67 reads back as 12345.67, not 12345.7.
// Independent of the process locale.
std::string RealText(double value);
