#pragma once

#include <cstdint>
#include <string>

// Decimal digits with a leading "-" for negative values.
std::string IntegerText(int64_t value);

// The general format with at most 6 significant digits, as printf's "%g" writes it in the C locale:
// trailing zeros and a trailing point dropped, exponent form below 1e-4 and from 1e6 on
// (1234567.89 -> "1.23457e+06", 100.5 -> "100.5", 3.0 -> "3"). Independent of the process locale.
std::string RealText(double value);
