#include "document/key_spellings.h"

#include <cstring>
#include <stdexcept>

#include "document/name_match.h"

namespace {

// A name written in more spellings than this gives up the shortcut: the spellings of one group are tried
// one by one, so their number must stay small.
constexpr size_t kMaxSpellings = 8;
constexpr size_t kNone = static_cast<size_t>(-1);

// Equal for names equal ignoring ASCII case: every byte is hashed with bit 0x20 set, which maps each
// upper-case letter to its lower-case one (and merges a few other pairs, costing only a longer probe).
// Eight bytes a step: field reading hashes the asked name on every read.
inline uint32_t FoldedHash(const char* name, size_t length) {
  constexpr uint64_t kCaseBits = 0x2020202020202020ull;
  constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
  uint64_t hash = length * kMultiplier;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, name + i, 8);
    hash = (hash ^ (chunk | kCaseBits)) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (i < length) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, name + i, length - i);
    hash = (hash ^ (chunk | (kCaseBits >> (8 * (8 - (length - i)))))) * kMultiplier;
    hash ^= hash >> 29;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

inline bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void KeySpellings::Build(const char* text, size_t length) noexcept {
  Clear();
  try {
    m_Usable = Scan(text, length);
  } catch (...) {
    m_Usable = false;
  }
  if (!m_Usable) Clear();
}

void KeySpellings::Clear() noexcept {
  m_Usable = false;
  m_Groups.clear();
  m_Slots.clear();
}

json_t* KeySpellings::Find(const json_t* object, const std::string& name) const {
  if (!json_is_object(object)) return nullptr;
  const Group* group = Lookup(name.data(), name.size());
  if (group == nullptr) return nullptr;
  for (const std::string& spelling : group->spellings) {
    json_t* value = json_object_getn(object, spelling.data(), spelling.size());
    if (value != nullptr) return value;
  }
  return nullptr;
}

// The text was accepted by Jansson, so only strings and brackets need attention: a string followed by a
// colon is a member name of the innermost open object.
bool KeySpellings::Scan(const char* text, size_t length) {
  struct Open {
    bool isObject;
    size_t firstName;  // position in `names` of the object's first member name
  };
  struct Name {
    uint32_t group;
    size_t previous;  // the group's earlier live position in `names`, restored when this one is popped
  };
  std::vector<Open> open;
  std::vector<Name> names;       // member names of the open objects, outermost first
  std::vector<size_t> lastName;  // per group: its latest live position in `names`, or kNone

  size_t i = 0;
  while (i < length) {
    const char c = text[i];
    if (c == '"') {
      const size_t start = ++i;
      bool escaped = false;
      while (i < length && text[i] != '"') {
        if (text[i] == '\\') {
          escaped = true;
          ++i;
        }
        ++i;
      }
      if (i >= length) return false;
      const size_t end = i++;
      size_t next = i;
      while (next < length && IsJsonSpace(text[next])) ++next;
      if (next >= length || text[next] != ':') continue;
      if (escaped || open.empty() || !open.back().isObject) return false;
      const uint32_t group = Intern(text + start, end - start);
      if (group >= lastName.size()) lastName.resize(group + 1, kNone);
      const size_t previous = lastName[group];
      // Two names of one object in the same group: only a walk finds the first in document order.
      if (previous != kNone && previous >= open.back().firstName) return false;
      lastName[group] = names.size();
      names.push_back(Name{group, previous});
      i = next + 1;
    } else if (c == '{' || c == '[') {
      open.push_back(Open{c == '{', names.size()});
      ++i;
    } else if (c == '}' || c == ']') {
      if (open.empty()) return false;
      while (names.size() > open.back().firstName) {
        lastName[names.back().group] = names.back().previous;
        names.pop_back();
      }
      open.pop_back();
      ++i;
    } else {
      ++i;
    }
  }
  return open.empty();
}

uint32_t KeySpellings::Intern(const char* name, size_t length) {
  if ((m_Groups.size() + 1) * 2 > m_Slots.size()) Grow();
  const uint32_t hash = FoldedHash(name, length);
  const size_t mask = m_Slots.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if (m_Slots[slot] == 0) {
      m_Groups.push_back(Group{hash, {std::string(name, length)}});
      m_Slots[slot] = static_cast<uint32_t>(m_Groups.size());
      return static_cast<uint32_t>(m_Groups.size() - 1);
    }
    Group& group = m_Groups[m_Slots[slot] - 1];
    const std::string& first = group.spellings.front();
    if (group.hash != hash || !EqualsIgnoreAsciiCase(first.data(), first.size(), name, length)) continue;
    bool known = false;
    for (const std::string& spelling : group.spellings) {
      if (spelling.size() == length && spelling.compare(0, length, name, length) == 0) {
        known = true;
        break;
      }
    }
    if (!known) {
      if (group.spellings.size() >= kMaxSpellings) throw std::length_error("too many spellings");
      group.spellings.emplace_back(name, length);
    }
    return m_Slots[slot] - 1;
  }
}

const KeySpellings::Group* KeySpellings::Lookup(const char* name, size_t length) const {
  if (m_Slots.empty()) return nullptr;
  const uint32_t hash = FoldedHash(name, length);
  const size_t mask = m_Slots.size() - 1;
  for (size_t slot = hash & mask; m_Slots[slot] != 0; slot = (slot + 1) & mask) {
    const Group& group = m_Groups[m_Slots[slot] - 1];
    const std::string& first = group.spellings.front();
    if (group.hash == hash && EqualsIgnoreAsciiCase(first.data(), first.size(), name, length)) return &group;
  }
  return nullptr;
}

void KeySpellings::Grow() {
  const size_t size = m_Slots.empty() ? 64 : m_Slots.size() * 2;
  if (size > 0xffffffffu) throw std::length_error("too many member names");
  m_Slots.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t index = 0; index < m_Groups.size(); ++index) {
    size_t slot = m_Groups[index].hash & mask;
    while (m_Slots[slot] != 0) slot = (slot + 1) & mask;
    m_Slots[slot] = static_cast<uint32_t>(index + 1);
  }
}
