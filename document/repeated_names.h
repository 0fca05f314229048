#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "document/name_hash.h"

// Whether an object's member names hold one name twice, in time linear in the names' total length: a
// table of their hashes, with a bound on its probing; past the bound (names whose hashes collide far more
// than chance allows) the names are sorted instead, n log n at worst. Reuses its storage from one object to
// the next. Not thread-safe: one caller at a time.
class RepeatedNameCheck {
 public:
  explicit RepeatedNameCheck(NameHashFunction hash = HashName) : m_Hash(hash) {}

  // True when two of names[0..count) are equal byte for byte.
  bool AnyRepeated(const std::string_view* names, size_t count);

 private:
  bool AnyRepeatedSorted(const std::string_view* names, size_t count);

  NameHashFunction m_Hash;
  // Each slot: the upper half of the name's hash over its index + 1 (0 for an empty slot), so that most
  // names are told apart without reading them.
  std::vector<uint64_t> m_Slots;
  std::vector<std::string_view> m_Sorted;
};
