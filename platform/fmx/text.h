// FileMaker text: a sequence of UTF-16 code units.
#pragma once

#include <cstddef>
#include <string>

#include "platform/fmx/types.h"

namespace fmx {

class Text {
 public:
  // Encodings understood by Assign. The native encoding of this layer is UTF-8.
  enum Encoding { kEncoding_Native = 0, kEncoding_UTF8 = 1, kEncoding_ASCII_Mac = 2 };

  Text() = default;
  explicit Text(const std::string& utf8) { AssignUTF8(utf8); }

  // Replaces the text with the NUL-terminated bytes in the given encoding. Invalid UTF-8 sequences become
  // U+FFFD. A null pointer gives the empty text.
  void Assign(const char* bytes, int encoding = kEncoding_Native);
  void AssignUTF8(const std::string& utf8);
  void AssignUTF8(const char* bytes, size_t size);
  // Replaces the text with `size` UTF-16 units.
  void AssignUnicode(const char16_t* units, uint32 size);
  void AssignUnicode(const std::u16string& units) { units_ = units; }

  // Number of UTF-16 units.
  uint32 GetSize() const { return static_cast<uint32>(units_.size()); }
  // Copies `size` units starting at `position` into `buffer`, clipped to the text. No terminator is written.
  void GetUnicode(char16_t* buffer, uint32 position, uint32 size) const;
  const std::u16string& units() const { return units_; }

  // `spare`: bytes of capacity left after the text, for a reader that wants room beyond it.
  std::string GetUTF8(size_t spare = 0) const;

  bool operator==(const Text& o) const { return units_ == o.units_; }

 private:
  std::u16string units_;
};

}  // namespace fmx
