/*
 * Answers a script's request for one field of the record at hand, as text. GetValueForField first
 * makes sure that a document is loaded and a record is open, then finds the member in m_Scope, or
 * one level down under a named parent. A field with an alternate value name may wrap its value in
 * an object, so InnerValueOf picks it out before ValueText renders it.
 */
#include <cstring>

#include "document/json_text.h"
#include "document/name_match.h"
#include "document/zeva_json.h"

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
    if (!m_Root.exists()) {
      m_Status = kNotLoaded;
      return "!!ERROR!!";
    }
    if (m_RecordStack.empty() || !m_Scope.exists()) {
      m_Status = kNotOpened;
      return "!!ERROR!!";
    }
    JsonView value = parent.empty()
                         ? m_ScopeIndex.FindIgnoreCase(m_Scope, field)
                         : m_ParentIndex.FindIgnoreCase(m_ScopeIndex.FindIgnoreCase(m_Scope, parent), field);
    // When no inner name is found, or the member is a plain scalar, the view becomes none and the
    // script reads an empty string.
    if (value.exists() && HasAlternateValueName(field)) value = InnerValueOf(value);
    return ValueText(value);
  } catch (...) {
    return "Exception while getting JSON data.";
  }
}

JsonView ZEVAJson::InnerValueOf(const JsonView& member) const {
  // The first match in document order wins, whatever the order of kInnerValueNames: {"value": 1,
  // "URI": 2} gives 1.
  for (ChildIterator it(member); member.IsObject() && !it.AtEnd(); it.Next()) {
    const std::string_view key = it.Key();
    if (IsInnerValueName(key.data(), key.size())) return it.Value();
  }
  return JsonView();
}

json_t* ZEVAJson::GetRealFieldValueField(json_t* member) {
  return const_cast<json_t*>(InnerValueOf(JsonView(member)).jansson());
}
