/*
 * Answers case-insensitive member lookups from a flat copy of one object's members. The copy is
 * made on the first lookup and reused while the same object is asked about. Keys and values are
 * borrowed from the tree, so the index must be cleared before that tree goes away.
 */
#include "tests/document/reference/member_index.h"

#include "tests/document/reference/name_match.h"

namespace reference {

namespace {

// Equal for names that are equal ignoring ASCII case (and for a few others): a cheap first filter.
inline unsigned char FirstByteFilter(const char* name, size_t length) {
  // 'I' (0x49) and 'i' (0x69) both become 0x69. Unrelated bytes such as '@' and '`' can also meet,
  // so a match still needs the full comparison.
  return length == 0 ? 0 : static_cast<unsigned char>(name[0] | 0x20);
}

}  // namespace

json_t* MemberIndex::Find(const json_t* object, const std::string& name) {
  if (!json_is_object(object)) return nullptr;
  // The size test notices added or removed members, but not a value replaced under an existing
  // name.
  if (object != m_Object || m_Entries.size() != json_object_size(object)) {
    // Cleared until the copy is complete: if push_back throws, the next call rebuilds instead of
    // trusting a partial list.
    m_Object = nullptr;
    m_Entries.clear();
    json_t* mutableObject = const_cast<json_t*>(object);
    for (void* it = json_object_iter(mutableObject); it != nullptr;
         it = json_object_iter_next(mutableObject, it)) {
      const char* key = json_object_iter_key(it);
      const size_t length = json_object_iter_key_len(it);
      m_Entries.push_back(Entry{key, length, json_object_iter_value(it), FirstByteFilter(key, length)});
    }
    m_Object = object;
  }
  const unsigned char filter = FirstByteFilter(name.data(), name.size());
  for (const Entry& entry : m_Entries) {
    if (entry.length == name.size() && entry.filter == filter &&
        EqualsIgnoreAsciiCase(entry.key, entry.length, name.data(), name.size())) {
      return entry.value;
    }
  }
  return nullptr;
}

void MemberIndex::Clear() {
  m_Object = nullptr;
  m_Entries.clear();
}

}  // namespace reference
