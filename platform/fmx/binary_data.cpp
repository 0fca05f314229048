/*
 * Keeps typed byte streams in the order they were added and copies data in and out of them. The
 * accessors that take an index rely on Stream for the range check, so a bad index yields an empty
 * result or an error code.
 */
#include "platform/fmx/binary_data.h"

#include <cstring>

namespace fmx {

int32 BinaryData::GetIndex(const QuadChar& type) const {
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].first == type) return static_cast<int32>(i);
  }
  return -1;
}

QuadChar BinaryData::GetType(int32 index) const {
  const auto* stream = Stream(index);
  return stream ? streams_[static_cast<size_t>(index)].first : QuadChar();
}

uint32 BinaryData::GetSize(int32 index) const {
  const auto* stream = Stream(index);
  return stream ? static_cast<uint32>(stream->size()) : 0;
}

errcode BinaryData::GetData(int32 index, uint32 offset, uint32 amount, void* buffer) const {
  const auto* stream = Stream(index);
  // Testing the offset first keeps the subtraction from wrapping. In a stream of 10 bytes, offset
  // 8 allows an amount of 2 but not 3.
  if (stream == nullptr || offset > stream->size() || amount > stream->size() - offset) return -1;
  if (amount == 0) return 0;
  if (buffer == nullptr) return -1;
  std::memcpy(buffer, stream->data() + offset, amount);
  return 0;
}

const std::vector<unsigned char>* BinaryData::Stream(int32 index) const {
  if (index < 0 || static_cast<size_t>(index) >= streams_.size()) return nullptr;
  // The pointer leads into streams_, so a later Add or Clear can leave it dangling.
  return &streams_[static_cast<size_t>(index)].second;
}

errcode BinaryData::Add(const QuadChar& type, uint32 amount, const void* buffer) {
  if (amount > 0 && buffer == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  streams_.emplace_back(
      type, amount > 0 ? std::vector<unsigned char>(bytes, bytes + amount) : std::vector<unsigned char>());
  return 0;
}

bool BinaryData::operator==(const BinaryData& o) const {
  return streams_ == o.streams_;
}

}  // namespace fmx
