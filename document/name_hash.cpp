#include "document/name_hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace {

constexpr uint64_t kOdd1 = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kOdd2 = 0xD6E8FEB86659FD93ull;

// The high and low halves of the full product folded together: every input bit reaches every output bit.
inline uint64_t Fold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t MakeSeed() {
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock alone still varies between processes.
  }
  return seed | 1;
}

uint64_t Seed() {
  static const uint64_t seed = MakeSeed();
  return seed;
}

// Upper-cases the ASCII letters among the eight bytes at once; other bytes are left as they are.
inline uint64_t UpperAscii8(uint64_t bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low7 = bytes & (0x7F * kOnes);
  const uint64_t fromA = low7 + (0x80 - 'a') * kOnes;      // high bit set where the byte is 'a' or above
  const uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;  // high bit set where the byte is above 'z'
  const uint64_t lower = (fromA ^ pastZ) & ~bytes & (0x80 * kOnes);
  return bytes ^ (lower >> 2);
}

template <bool kIgnoreCase>
uint64_t Hash(std::string_view name) {
  uint64_t state = Seed() ^ Fold(name.size() + 1, kOdd1);
  const char* at = name.data();
  size_t left = name.size();
  while (left > 0) {
    uint64_t word = 0;
    const size_t take = left < 8 ? left : 8;
    std::memcpy(&word, at, take);
    if (kIgnoreCase) word = UpperAscii8(word);
    state = Fold(state ^ word, kOdd2);
    at += take;
    left -= take;
  }
  return Fold(state, kOdd1);
}

}  // namespace

uint64_t HashName(std::string_view name) {
  return Hash<false>(name);
}

uint64_t HashNameIgnoringCase(std::string_view name) {
  return Hash<true>(name);
}
