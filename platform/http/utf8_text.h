#pragma once

#include <string>

namespace http {

// `bytes` as valid UTF-8 text: every well-formed sequence is kept, and each maximal ill-formed
// subsequence (a stray continuation byte, a truncated sequence, an overlong form, a surrogate,
// a value above U+10FFFF) becomes one U+FFFD.
// Text that is already valid is checked, not rebuilt: the first overload copies it once, the second
// hands the same buffer back.
std::string ToUtf8Text(const std::string& bytes);
std::string ToUtf8Text(std::string&& bytes);

}  // namespace http
