#pragma once

// Byte searches eight bytes at a time, for the scans of the XML conversion that run over every byte of a
// text: the markup between short texts, and the runs of a JSON string that need no escape. A flag is the
// high bit of a byte; the first flagged byte in memory order is always a true match (a borrow only spreads
// to later bytes), which is all the searches below rely on.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xml_bytes {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Eight bytes with the first in memory as the lowest.
inline uint64_t Load(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Flags the bytes below `limit` (at most 128).
inline uint64_t Below(uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}

inline uint64_t Equal(uint64_t word, char c) {
  return Below(word ^ (kOnes * static_cast<unsigned char>(c)), 1);
}

inline size_t FirstFlagged(uint64_t flags) {
  return static_cast<size_t>(__builtin_ctzll(flags)) / 8;
}

// The first byte in [at, end) for which `flags(word)` flags a byte and `test(byte)` holds; `end` if none.
template <typename Flags, typename Test>
const char* Find(const char* at, const char* end, Flags flags, Test test) {
  for (; end - at >= 8; at += 8) {
    const uint64_t found = flags(Load(at));
    if (found != 0) return at + FirstFlagged(found);
  }
  for (; at < end; ++at)
    if (test(static_cast<unsigned char>(*at))) return at;
  return end;
}

inline const char* FindByte(const char* at, const char* end, char c) {
  return Find(
      at, end, [c](uint64_t word) { return Equal(word, c); },
      [c](unsigned char byte) { return byte == static_cast<unsigned char>(c); });
}

}  // namespace xml_bytes
