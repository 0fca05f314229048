#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "document/json_view.h"

// The members of one composed object (name, length, value) in document order, copied into a flat array so
// that repeated case-insensitive lookups in the same record scan plain memory instead of calling Jansson's
// iterator for every member. Rebuilt when asked about another object; reuses its storage. A loaded
// object is flat memory already and is scanned in place.
//
// REQUIRES: the indexed object is not changed or freed while the index describes it; call Clear() before
// writing into a tree or replacing it.
class MemberIndex {
 public:
  // As FindMemberIgnoreCase (first match in document order, ASCII case ignored); none when absent.
  JsonView Find(const JsonView& object, const std::string& name);
  void Clear();

 private:
  struct Entry {
    const char* key;
    size_t length;
    JsonView value;
    unsigned char filter;  // the first byte with bit 0x20 set: rejects most other names at once
  };
  JsonView m_Object;
  std::vector<Entry> m_Entries;
};
