#pragma once

#include <string>

namespace http {

// `bytes` as valid UTF-8 text: every well-formed sequence is kept, and each maximal ill-formed
// subsequence (a stray continuation byte, a truncated sequence, an overlong form, a surrogate,
// a value above U+10FFFF) becomes one U+FFFD.
std::string ToUtf8Text(const std::string& bytes);

}  // namespace http
