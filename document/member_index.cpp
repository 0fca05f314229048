#include "document/member_index.h"

#include "document/name_match.h"

namespace {

// Equal for names that are equal ignoring ASCII case (and for a few others): a cheap first filter.
inline unsigned char FirstByteFilter(const char* name, size_t length) {
  return length == 0 ? 0 : static_cast<unsigned char>(name[0] | 0x20);
}

}  // namespace

JsonView MemberIndex::Find(const JsonView& object, const std::string& name) {
  if (!object.IsObject()) return JsonView();
  // A loaded tree is scanned in place: it is already flat memory.
  if (object.jansson() == nullptr) return object.MemberIgnoreCase(name);
  if (!m_Object.SameContainer(object) || m_Entries.size() != object.Size()) {
    m_Object = JsonView();
    m_Entries.clear();
    for (ChildIterator it(object); !it.AtEnd(); it.Next()) {
      const std::string_view key = it.Key();
      m_Entries.push_back(Entry{key.data(), key.size(), it.Value(), FirstByteFilter(key.data(), key.size())});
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
  return JsonView();
}

void MemberIndex::Clear() {
  m_Object = JsonView();
  m_Entries.clear();
}
