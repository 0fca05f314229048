// Percent-encoding of URL components (RFC 3986), by libcurl. Neither direction depends on the process
// locale; like any string operation, both throw std::bad_alloc when memory runs out.
#pragma once

#include <string>

namespace text {

// Every byte but ALPHA / DIGIT / "-" / "." / "_" / "~" becomes "%" and two upper-case hex digits
// (a space is "%20", never "+").
std::string PercentEncode(const std::string& bytes);

// Each "%" followed by two hex digits becomes that byte; anything else, "+" included, stays as it is.
std::string PercentDecode(const std::string& encoded);

}  // namespace text
