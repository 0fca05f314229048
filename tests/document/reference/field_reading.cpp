/*
 * Reads one field of the current scope as text. The scope is whatever the cursor methods opened
 * last; the field is looked up there directly or, when a parent is named, inside that parent
 * member. Some fields keep their value one level deeper, and for those the inner value member is
 * read instead. Problems with the document or the cursor set m_Status, while a missing field just
 * gives "".
 */
#include <cstring>

#include "tests/document/reference/json_text.h"
#include "tests/document/reference/name_match.h"
#include "tests/document/reference/zeva_json.h"

namespace reference {

namespace {

const char kNotLoaded[] = "Document not loaded";
const char kNotOpened[] = "Document not opened; call KVTL_RsOpenFirstRecord to open the first entity first.";
bool IsInnerValueName(const char* name, size_t length) {
  static const struct {
    const char* name;
    size_t length;
  } kInnerValueNames[] = {{"FREEFORMNUMBER", 14}, {"ADDRESS", 7}, {"URI", 3}, {"VALUE", 5}};
  for (const auto& inner : kInnerValueNames) {
    if (EqualsIgnoreAsciiCase(name, length, inner.name, inner.length)) return true;
  }
  return false;
}

}  // namespace

std::string ZEVAJson::GetValueForField(const std::string& field, const std::string& parent) {
  try {
    if (m_Doc == nullptr) {
      m_Status = kNotLoaded;
      return "!!ERROR!!";
    }
    // OpenFirstRecord can succeed with a null record, for example on an empty array. The stack
    // then holds one entry, so the scope needs its own test.
    if (m_RecordStack.empty() || m_Scope == nullptr) {
      m_Status = kNotOpened;
      return "!!ERROR!!";
    }
    // Only the lookup in the scope goes through the index. Searching the parent through it too
    // would rebuild it for the parent and again for the next field of the scope.
    json_t* value = parent.empty() ? m_ScopeIndex.Find(m_Scope, field)
                                   : FindMemberIgnoreCase(m_ScopeIndex.Find(m_Scope, parent), field);
    if (value != nullptr && HasAlternateValueName(field)) value = GetRealFieldValueField(value);
    return ValueText(value);
  } catch (...) {
    return "Exception while getting JSON data.";
  }
}

// Returns the first member, in document order, with one of the inner value names: {"name": "n",
// "value": "5"} gives "5". A member that is not an object, or has no such name, gives null, which
// reads as "".
json_t* ZEVAJson::GetRealFieldValueField(json_t* member) {
  if (!json_is_object(member)) return nullptr;
  for (void* it = json_object_iter(member); it != nullptr; it = json_object_iter_next(member, it)) {
    if (IsInnerValueName(json_object_iter_key(it), json_object_iter_key_len(it)))
      return json_object_iter_value(it);
  }
  return nullptr;
}

}  // namespace reference
