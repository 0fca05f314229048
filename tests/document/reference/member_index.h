#pragma once

#include <jansson.h>

#include <cstddef>
#include <string>
#include <vector>

namespace reference {

// The members of one object (name, length, value) in document order, copied into a flat array so that
// repeated case-insensitive lookups in the same record scan plain memory instead of calling Jansson's
// iterator for every member. Rebuilt when asked about another object; reuses its storage.
//
// REQUIRES: the indexed object is not changed or freed while the index describes it; call Clear() before
// writing into a tree or replacing it.
class MemberIndex {
 public:
  // Borrowed: as FindMemberIgnoreCase (first match in document order, ASCII case ignored).
  json_t* Find(const json_t* object, const std::string& name);
  void Clear();

 private:
  struct Entry {
    const char* key;
    size_t length;
    json_t* value;
    unsigned char filter;  // the first byte with bit 0x20 set: rejects most other names at once
  };
  const json_t* m_Object = nullptr;
  std::vector<Entry> m_Entries;
};

}  // namespace reference
