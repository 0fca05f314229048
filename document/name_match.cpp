/*
 * Both overloads pass the search on to the tree's own lookup; a null or non-object json_t yields
 * null.
 */
#include "document/name_match.h"

json_t* FindMemberExact(const json_t* object, const std::string& name) {
  if (!json_is_object(object)) return nullptr;
  return json_object_getn(object, name.data(), name.size());
}

JsonView FindMemberExact(const JsonView& object, const std::string& name) {
  return object.Member(name);
}
