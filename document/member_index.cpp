#include "document/member_index.h"

#include <cstring>
#include <limits>

#include "document/name_match.h"

namespace {

// Up to this many members a scan costs little more than a table lookup does.
constexpr size_t kScanUpTo = 64;
// Scans of one wider object before its table is made: making it costs about as many scans, so a record read
// for its usual dozen fields is not indexed, and one read for many costs at most twice what its table does.
constexpr size_t kScansBeforeTable = 8;
// Probes per name, on average, past which the hashes are taken to collide by design rather than by chance
// (with the table at most half full, chance makes about 1.5).
constexpr size_t kProbesPerName = 8;
constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ull;

bool NamesMatch(const char* key, size_t length, std::string_view name, bool ignoreCase) {
  if (length != name.size()) return false;
  if (ignoreCase) return EqualsIgnoreAsciiCase(key, length, name.data(), name.size());
  return length == 0 || std::memcmp(key, name.data(), length) == 0;
}

}  // namespace

void MemberIndex::Clear() {
  m_Object = JsonView();
  m_Lookups = 0;
  m_Filled = false;
  m_Entries.clear();
  m_Passed.clear();
  m_Reading = false;
  m_Exact.built = false;
  m_Folded.built = false;
}

bool MemberIndex::Describe(const JsonView& object) {
  const bool changed = object.jansson() != nullptr && m_Filled && m_Entries.size() != object.NotedSize();
  if (changed || !m_Object.SameContainer(object)) {
    Clear();
    m_Object = object;
  }
  ++m_Lookups;
  return m_Lookups > kScansBeforeTable && object.NotedSize() > kScanUpTo;
}

void MemberIndex::FillEntries() {
  if (m_Filled) return;
  m_Entries.clear();
  for (ChildIterator it(m_Object); !it.AtEnd(); it.Next()) {
    const std::string_view key = it.Key();
    m_Entries.push_back(Entry{key.data(), key.size(), it.Value()});
  }
  m_Filled = true;
}

void MemberIndex::Build(Table& table, NameHashFunction hash, bool ignoreCase) {
  table.built = true;
  table.usable = false;
  const size_t count = m_Entries.size();
  if (count >= std::numeric_limits<uint32_t>::max() / 4) return;
  size_t size = 64;
  while (size < 2 * count) size *= 2;
  const size_t mask = size - 1;
  table.slots.assign(size, 0);
  size_t probesLeft = kProbesPerName * count;
  for (size_t i = 0; i < count; ++i) {
    const Entry& entry = m_Entries[i];
    const uint64_t h = hash(std::string_view(entry.key, entry.length));
    for (size_t slot = static_cast<size_t>(h) & mask;; slot = (slot + 1) & mask) {
      const uint64_t held = table.slots[slot];
      if (held == 0) {
        table.slots[slot] = (h & kTagMask) | (i + 1);
        break;
      }
      // The first of names that match stays: a lookup finds the first in document order.
      if ((held & kTagMask) == (h & kTagMask)) {
        const Entry& first = m_Entries[(held & ~kTagMask) - 1];
        if (NamesMatch(first.key, first.length, {entry.key, entry.length}, ignoreCase)) break;
      }
      if (--probesLeft == 0) return;
    }
  }
  table.usable = true;
}

JsonView MemberIndex::Probe(const Table& table, NameHashFunction hash, std::string_view name,
                            bool ignoreCase) const {
  const uint64_t h = hash(name);
  const size_t mask = table.slots.size() - 1;
  for (size_t slot = static_cast<size_t>(h) & mask;; slot = (slot + 1) & mask) {
    const uint64_t held = table.slots[slot];
    if (held == 0) return JsonView();
    if ((held & kTagMask) != (h & kTagMask)) continue;
    const Entry& entry = m_Entries[(held & ~kTagMask) - 1];
    if (NamesMatch(entry.key, entry.length, name, ignoreCase)) return entry.value;
  }
}

JsonView MemberIndex::ScanEntries(std::string_view name, bool ignoreCase) const {
  for (const Entry& entry : m_Entries) {
    if (NamesMatch(entry.key, entry.length, name, ignoreCase)) return entry.value;
  }
  return JsonView();
}

JsonView MemberIndex::ScanLoaded(std::string_view name) {
  // Lengths first: most names passed differ from `name` in length.
  for (const Passed& passed : m_Passed) {
    if (passed.length == name.size() &&
        EqualsIgnoreAsciiCase(passed.key, passed.length, name.data(), name.size()))
      return m_Members.ValueAt(passed.value);
  }
  if (!m_Reading) {
    m_Members = LoadedMembers(m_Object);
    m_Reading = true;
  }
  for (; !m_Members.AtEnd(); m_Members.Next()) {
    const std::string_view key = m_Members.Key();
    m_Passed.push_back(Passed{key.data(), key.size(), m_Members.ValuePosition()});
    if (key.size() == name.size() &&
        EqualsIgnoreAsciiCase(key.data(), key.size(), name.data(), name.size())) {
      const size_t value = m_Members.ValuePosition();
      m_Members.Next();
      return m_Members.ValueAt(value);
    }
  }
  return JsonView();
}

JsonView MemberIndex::FindIgnoreCase(const JsonView& object, std::string_view name) {
  if (!object.IsObject()) return JsonView();
  const bool useTable = Describe(object);
  if (object.jansson() == nullptr && !useTable) return ScanLoaded(name);
  FillEntries();
  if (useTable) {
    if (!m_Folded.built) Build(m_Folded, m_HashFolded, true);
    if (m_Folded.usable) return Probe(m_Folded, m_HashFolded, name, true);
  }
  return ScanEntries(name, true);
}

JsonView MemberIndex::FindExact(const JsonView& object, std::string_view name) {
  if (!object.IsObject()) return JsonView();
  if (object.jansson() != nullptr) return object.Member(name);
  if (!Describe(object)) return object.Member(name);
  FillEntries();
  if (!m_Exact.built) Build(m_Exact, m_HashExact, false);
  return m_Exact.usable ? Probe(m_Exact, m_HashExact, name, false) : object.Member(name);
}
