// Basic integer types and the four-character codes of our FileMaker plug-in layer.
#pragma once

#include <cstdint>
#include <string>

namespace fmx {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using errcode = int32_t;

// A four-character code: the plug-in id ("KVTL") and the names of container streams ("FILE", "FNAM", "ZLIB").
class QuadChar {
 public:
  QuadChar() : code_{' ', ' ', ' ', ' '} {}
  QuadChar(char a, char b, char c, char d) : code_{a, b, c, d} {}
  // REQUIRES: text has at least four characters; only the first four are used.
  explicit QuadChar(const char* text) : code_{text[0], text[1], text[2], text[3]} {}

  char operator[](int i) const { return code_[i]; }
  bool operator==(const QuadChar& o) const {
    return code_[0] == o.code_[0] && code_[1] == o.code_[1] && code_[2] == o.code_[2] &&
           code_[3] == o.code_[3];
  }
  bool operator!=(const QuadChar& o) const { return !(*this == o); }
  std::string str() const { return std::string(code_, 4); }

 private:
  char code_[4];
};

}  // namespace fmx
