#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "document/json_view.h"
#include "document/name_hash.h"

// Finds members of one object at a time by name, remembering that object between calls. The first lookups
// in an object scan it; later lookups in the same object, when it has more than 64 members, go through a
// table of its names made once, so that reading every field of a record of n members costs n steps, not n². A
// composed object is first copied into a flat array, which later scans read instead of calling Jansson's
// iterator for every member. A loaded object is read from its tape only as far as a lookup needs, and the
// names passed are kept, so that the dozen fields read from one record cost about one pass over it: each
// lookup looks among the names already passed (their lengths first), then reads on. The storage is reused
// from one object to the next.
//
// REQUIRES: the described object is not changed or freed while the index describes it; call Clear() before
// writing into a tree or replacing it. Not thread-safe.
class MemberIndex {
 public:
  explicit MemberIndex(NameHashFunction exact = HashName, NameHashFunction folded = HashNameIgnoringCase)
      : m_HashExact(exact), m_HashFolded(folded) {}

  // The first member in document order whose name equals `name` without regard to ASCII case; none when
  // absent or `object` is not an object.
  JsonView FindIgnoreCase(const JsonView& object, std::string_view name);
  // The member named exactly `name` (a loaded object names each member once; a composed one is Jansson's
  // own lookup); none when absent or `object` is not an object.
  JsonView FindExact(const JsonView& object, std::string_view name);
  // Constant time.
  void Clear();

 private:
  struct Entry {
    const char* key;
    size_t length;
    JsonView value;
  };
  // Open addressing over the entries: each slot holds the upper half of an entry's hash over its index + 1,
  // or 0 when empty, so that most names are told apart without reading the entry.
  struct Table {
    std::vector<uint64_t> slots;
    bool built = false;
    bool usable = false;  // false when its hashes collided past the bound on probing: entries are scanned
  };

  // Makes the index describe `object` and counts the lookup; true when the lookup should use a table.
  bool Describe(const JsonView& object);
  void FillEntries();
  void Build(Table& table, NameHashFunction hash, bool ignoreCase);
  JsonView ScanEntries(std::string_view name, bool ignoreCase) const;
  // The first lookup's way for a loaded object: the names passed, then on along the tape.
  JsonView ScanLoaded(std::string_view name);
  JsonView Probe(const Table& table, NameHashFunction hash, std::string_view name, bool ignoreCase) const;

  NameHashFunction m_HashExact;
  NameHashFunction m_HashFolded;
  JsonView m_Object;
  size_t m_Lookups = 0;  // in m_Object
  bool m_Filled = false;
  std::vector<Entry> m_Entries;  // document order
  // A loaded m_Object's members read so far (document order), and where the reading stands.
  struct Passed {
    const char* key;
    size_t length;
    size_t value;  // LoadedMembers::ValuePosition
  };
  std::vector<Passed> m_Passed;
  LoadedMembers m_Members;
  bool m_Reading = false;  // m_Members reads m_Object
  Table m_Exact;
  Table m_Folded;
};
