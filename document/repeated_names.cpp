#include "document/repeated_names.h"

#include <algorithm>
#include <limits>

namespace {

// Up to this many names, comparing every pair costs less than hashing them.
constexpr size_t kPairwiseUpTo = 12;
// Probes per name, on average, past which the hashes are taken to collide by design rather than by chance
// (with the table at most half full, chance makes about 1.5).
constexpr size_t kProbesPerName = 8;

}  // namespace

bool RepeatedNameCheck::AnyRepeated(const std::string_view* names, size_t count) {
  if (count <= kPairwiseUpTo) {
    for (size_t i = 1; i < count; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (names[i] == names[j]) return true;
      }
    }
    return false;
  }
  if (count >= std::numeric_limits<uint32_t>::max() / 2) return AnyRepeatedSorted(names, count);
  size_t size = 32;
  while (size < 2 * count) size *= 2;
  const size_t mask = size - 1;
  m_Slots.assign(size, 0);
  size_t probesLeft = kProbesPerName * count;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t hash = m_Hash(names[i]);
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
      const uint64_t held = m_Slots[slot];
      if (held == 0) {
        m_Slots[slot] = tag | (i + 1);
        break;
      }
      if ((held & 0xFFFFFFFF00000000ull) == tag && names[(held & 0xFFFFFFFFu) - 1] == names[i]) return true;
      if (--probesLeft == 0) return AnyRepeatedSorted(names, count);
    }
  }
  return false;
}

bool RepeatedNameCheck::AnyRepeatedSorted(const std::string_view* names, size_t count) {
  m_Sorted.assign(names, names + count);
  std::sort(m_Sorted.begin(), m_Sorted.end());
  return std::adjacent_find(m_Sorted.begin(), m_Sorted.end()) != m_Sorted.end();
}
