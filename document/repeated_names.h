#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "document/name_hash.h"

// A name's print: its length and its first and last bytes; never 0. Equal names have equal prints, so names
// whose prints all differ are all different, and the names of an object of the service mostly are.
inline uint64_t NamePrint(std::string_view name) {
  if (name.empty()) return 1;
  return (static_cast<uint64_t>(name.size()) << 16 |
          static_cast<uint64_t>(static_cast<unsigned char>(name.front())) << 8 |
          static_cast<unsigned char>(name.back())) +
         2;
}

// Whether an object's member names hold one name twice, in time linear in the names' total length: a
// table of their hashes, with a bound on its probing; past the bound (names whose hashes collide far more
// than chance allows) the names are sorted instead, n log n at worst. A few names are compared pair by pair,
// and up to a few hundred are first told apart by their prints alone where they can be. Reuses its storage
// from one object to the next. Not thread-safe: one caller at a time.
class RepeatedNameCheck {
 public:
  explicit RepeatedNameCheck(NameHashFunction hash = HashName) : m_Hash(hash) {}

  // True when two of names[0..count) are equal byte for byte.
  bool AnyRepeated(const std::string_view* names, size_t count);
  // True when no two of prints[0..count) are equal (then no two names they were taken from are); false when
  // two are, or when there are too many to tell cheaply: the names must be compared.
  bool AllPrintsDiffer(const uint64_t* prints, size_t count);

 private:
  bool PrintsDifferInTable(const uint64_t* prints, size_t count);
  bool AnyRepeatedHashed(const std::string_view* names, size_t count);
  bool AnyRepeatedSorted(const std::string_view* names, size_t count);

  NameHashFunction m_Hash;
  // Each slot: the upper half of the name's hash over its index + 1 (0 for an empty slot), so that most
  // names are told apart without reading them.
  std::vector<uint64_t> m_Slots;
  std::vector<uint64_t> m_Prints;  // the prints of AnyRepeated's names
  std::vector<uint64_t> m_Table;   // AllPrintsDiffer's table of stamped prints
  uint64_t m_Stamp = 0;            // AllPrintsDiffer's calls, counted
  // The last few sequences of prints found all different, replaced in turn.
  std::array<std::vector<uint64_t>, 4> m_Known;
  size_t m_NextKnown = 0;
  std::vector<std::string_view> m_Sorted;
};
