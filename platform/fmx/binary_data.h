// FileMaker container data: typed streams named by four-character codes ("FILE", "FNAM", "ZLIB", ...).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/fmx/types.h"

namespace fmx {

class BinaryData {
 public:
  int32 GetCount() const { return static_cast<int32>(streams_.size()); }
  // Index of the first stream of that type, or -1.
  int32 GetIndex(const QuadChar& type) const;
  QuadChar GetType(int32 index) const;
  // Size in bytes of stream `index`; 0 for an index out of range.
  uint32 GetSize(int32 index) const;
  // Copies `amount` bytes from `offset` of stream `index` into `buffer`. Returns 0, or -1 when the range does
  // not lie inside the stream.
  errcode GetData(int32 index, uint32 offset, uint32 amount, void* buffer) const;
  const std::vector<unsigned char>* Stream(int32 index) const;
  // Appends a stream. Returns 0, or -1 (nothing added) for a null buffer with a non-zero amount.
  errcode Add(const QuadChar& type, uint32 amount, const void* buffer);
  void Clear() { streams_.clear(); }

  bool operator==(const BinaryData& o) const;

 private:
  std::vector<std::pair<QuadChar, std::vector<unsigned char>>> streams_;
};

}  // namespace fmx
