// UTF-8 checking and repair. Text leaves the process (JSON, the log, FileMaker values) only as valid UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace text {

// True when `bytes` is well-formed UTF-8: no stray continuation byte, no truncated sequence, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& bytes);
bool IsValidUtf8(const char* bytes, size_t size);

// `bytes` as valid UTF-8 text: every well-formed sequence is kept, and each maximal ill-formed
// subsequence (a stray continuation byte, a truncated sequence, an overlong form, a surrogate,
// a value above U+10FFFF) becomes one U+FFFD.
// Text that is already valid is checked, not rebuilt: the first overload copies it once, the second
// hands the same buffer back.
std::string ToUtf8Text(const std::string& bytes);
std::string ToUtf8Text(std::string&& bytes);

}  // namespace text
