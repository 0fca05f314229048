#ifndef QUILLMARK_DOCUMENT_KEY_SPELLINGS_H_
#define QUILLMARK_DOCUMENT_KEY_SPELLINGS_H_

#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Every member-name spelling of one parsed JSON text, grouped by the name with ASCII letters upper-cased,
// so that a case-insensitive lookup in any object of that tree costs one exact hash lookup per spelling of
// the asked name (almost always one) instead of a walk over all of the object's members.
//
// That shortcut is sound only when no object of the text has two member names equal ignoring ASCII case:
// then an object holds at most one member of each group, and that member is also the first match in
// document order. Build() checks this while scanning the text and otherwise leaves the table unusable, as
// it does for a name written with an escape sequence (its spelling in the text is not its spelling in the
// tree) and for text it does not expect; callers then fall back to walking the members.
//
// REQUIRES for Find(): the object belongs to the tree parsed from the scanned text and no member has been
// added or renamed since. Clear() before any write into that tree.
class KeySpellings {
 public:
  // `text` must be the text Jansson parsed into the tree (the whole text; a subtree of it is fine).
  // Never throws; on any failure the table is left unusable.
  void Build(const char* text, size_t length) noexcept;
  void Clear() noexcept;
  bool Usable() const { return m_Usable; }

  // Borrowed: the member of `object` whose name equals `name` ignoring ASCII case; null when there is none
  // or `object` is not an object. REQUIRES Usable().
  json_t* Find(const json_t* object, const std::string& name) const;

 private:
  struct Group {
    uint32_t hash;
    std::vector<std::string> spellings;  // distinct exact spellings; the first one names the group
  };
  bool Scan(const char* text, size_t length);
  // Index of the group of the name, creating it (and recording a new spelling) as needed.
  uint32_t Intern(const char* name, size_t length);
  const Group* Lookup(const char* name, size_t length) const;
  void Grow();

  bool m_Usable = false;
  std::vector<Group> m_Groups;
  std::vector<uint32_t> m_Slots;  // open addressing: group index + 1, 0 for an empty slot
};

#endif  // QUILLMARK_DOCUMENT_KEY_SPELLINGS_H_
