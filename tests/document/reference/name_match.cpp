/*
 * Finds a member of a JSON object by name, either by walking all members without regard to ASCII
 * case or by Jansson's exact lookup.
 */
#include "tests/document/reference/name_match.h"

namespace reference {

json_t* FindMemberIgnoreCase(const json_t* object, const std::string& name) {
  if (!json_is_object(object)) return nullptr;
  // Jansson's iterator functions take a non-const object; nothing is changed through the pointer.
  json_t* mutableObject = const_cast<json_t*>(object);
  for (void* it = json_object_iter(mutableObject); it != nullptr;
       it = json_object_iter_next(mutableObject, it)) {
    if (EqualsIgnoreAsciiCase(json_object_iter_key(it), json_object_iter_key_len(it), name.data(),
                              name.size())) {
      // The first match wins: in {"Id": 1, "ID": 2} the name "id" gives 1.
      return json_object_iter_value(it);
    }
  }
  return nullptr;
}

json_t* FindMemberExact(const json_t* object, const std::string& name) {
  if (!json_is_object(object)) return nullptr;
  return json_object_getn(object, name.data(), name.size());
}

}  // namespace reference
