#include "document/repeated_names.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Up to this many names, comparing every pair costs less than hashing them.
constexpr size_t kPairwiseUpTo = 12;
// Up to this many names, their prints are told apart with a table before the names themselves are compared;
// a table of so many stays small.
constexpr size_t kPrintsUpTo = 256;
constexpr size_t kTableSlots = 2 * kPrintsUpTo;  // at most half full
constexpr uint64_t kPrintSpread = 0x9E3779B97F4A7C15ull;
constexpr unsigned kPrintBits = 40;  // a print of a name shorter than 16 MB
constexpr uint64_t kPrintMask = (uint64_t{1} << kPrintBits) - 1;
constexpr unsigned kStampBits = 64 - kPrintBits;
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
  if (count <= kPrintsUpTo) {
    m_Prints.resize(count);
    for (size_t i = 0; i < count; ++i) m_Prints[i] = NamePrint(names[i]);
    if (AllPrintsDiffer(m_Prints.data(), count)) return false;
  }
  return AnyRepeatedHashed(names, count);
}

bool RepeatedNameCheck::AllPrintsDiffer(const uint64_t* prints, size_t count) {
  if (count <= kPairwiseUpTo) {
    for (size_t i = 1; i < count; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (prints[i] == prints[j]) return false;
      }
    }
    return true;
  }
  if (count > kPrintsUpTo) return false;
  // Objects of one shape (the records of a page) come again and again: prints told apart once are known.
  for (const std::vector<uint64_t>& known : m_Known) {
    if (known.size() == count && std::memcmp(known.data(), prints, count * sizeof *prints) == 0) return true;
  }
  if (!PrintsDifferInTable(prints, count)) return false;
  std::vector<uint64_t>& kept = m_Known[m_NextKnown];
  m_NextKnown = (m_NextKnown + 1) % m_Known.size();
  kept.assign(prints, prints + count);
  return true;
}

bool RepeatedNameCheck::PrintsDifferInTable(const uint64_t* prints, size_t count) {
  // One table for every call: a slot holds the call's stamp over a print, and a slot of another stamp is
  // free, so that nothing is cleared between objects.
  if (m_Table.empty() || ++m_Stamp >> kStampBits != 0) {
    m_Table.assign(kTableSlots, 0);
    m_Stamp = 1;
  }
  const uint64_t stamp = m_Stamp << kPrintBits;
  // Prints made to share slots cannot make this slow: past the bound the names are compared.
  size_t probesLeft = kProbesPerName * count;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t print = prints[i];
    if (print >> kPrintBits != 0) return false;  // a name of 16 MB or more
    for (size_t slot = static_cast<size_t>((print * kPrintSpread) >> 40) & (kTableSlots - 1);;
         slot = (slot + 1) & (kTableSlots - 1)) {
      const uint64_t held = m_Table[slot];
      if ((held & ~kPrintMask) != stamp) {
        m_Table[slot] = stamp | print;
        break;
      }
      if ((held & kPrintMask) == print || --probesLeft == 0) return false;
    }
  }
  return true;
}

bool RepeatedNameCheck::AnyRepeatedHashed(const std::string_view* names, size_t count) {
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
