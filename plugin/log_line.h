// One line of the diagnostic log as it reaches the file: the local time "%y-%m-%d %H:%M:%S", the caller's
// short id when one is given (" [s3]"), depth + 1 tabs (one at depth 0 or below), the text, a line feed.
//
// The text can never forge a line of its own or move a terminal: every control character (C0 including
// tab, CR and LF, DEL, C1 including NEL), U+2028 and U+2029 is written as an escape (\n, \r, \t, \xHH,
// \u0085, \u2028), and so is any byte that is not part of valid UTF-8. A value is cut after
// kMaxValueCharacters characters (counted as UTF-8 sequences, never cutting one) and followed by
// " … (N characters)" with its whole length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace qlog {

inline constexpr size_t kMaxValueCharacters = 4096;

// Appends the line for `text` at `depth` to `out`, stamped with the current time. `prefix` is written
// before the text unescaped and uncut (a fixed part such as "Returning " or "PARAM: name VAL: ", which the
// caller guarantees holds no control character); `text` is bounded and escaped. `id` may be empty.
void AppendLine(std::string* out, std::string_view prefix, std::string_view text, int64_t depth,
                std::string_view id);

// `value` cut to kMaxValueCharacters characters with the " … (N characters)" note; unchanged when shorter.
std::string BoundedValue(std::string_view value);

}  // namespace qlog
