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
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace qlog {

inline constexpr size_t kMaxValueCharacters = 4096;

// The time stamp of the second a writer last wrote in: formatting the local time costs a zone lookup.
struct Stamp {
  std::time_t second = -1;
  char text[32] = {};
};

// Lines being formed: bytes appended at the end, without the zeroing std::string's resize does first (every
// byte of a line would be written twice).
class LineBuffer {
 public:
  // Room for `n` more bytes at the end, which the caller fills; where they begin.
  char* Extend(size_t n) {
    if (size_ + n > capacity_) Grow(size_ + n);
    char* at = bytes_.get() + size_;
    size_ += n;
    return at;
  }
  void Append(const char* bytes, size_t n) {
    if (n > 0) std::memcpy(Extend(n), bytes, n);
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Push(char c) { *Extend(1) = c; }

  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Keeps the memory for the next lines, unless a long call left much of it.
  void clear();

 private:
  void Grow(size_t needed);
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

// Appends the line for `text` at `depth` to `out`, stamped with the current time (kept in `stamp`). The
// parts of `prefix` are written before the text unescaped and uncut (fixed parts such as "Returning " or a
// parameter's name, which the caller guarantees hold no control character); `text` is bounded and escaped.
// `id` may be empty.
void AppendLine(LineBuffer* out, Stamp* stamp, std::initializer_list<std::string_view> prefix,
                std::string_view text, int64_t depth, std::string_view id);

}  // namespace qlog
