#include "tests/document/reference/name_match.h"

namespace reference {

namespace {

inline unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}
inline unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

std::string ToUpperAscii(const std::string& text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(UpperAscii(static_cast<unsigned char>(c)));
  return result;
}

std::string ToLowerAscii(const std::string& text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
  return result;
}

json_t* FindMemberIgnoreCase(const json_t* object, const std::string& name) {
  if (!json_is_object(object)) return nullptr;
  json_t* mutableObject = const_cast<json_t*>(object);
  for (void* it = json_object_iter(mutableObject); it != nullptr;
       it = json_object_iter_next(mutableObject, it)) {
    if (EqualsIgnoreAsciiCase(json_object_iter_key(it), json_object_iter_key_len(it), name.data(),
                              name.size())) {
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
