#include "document/name_match.h"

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

JsonView FindMemberIgnoreCase(const JsonView& object, const std::string& name) {
  return object.MemberIgnoreCase(name);
}

json_t* FindMemberExact(const json_t* object, const std::string& name) {
  if (!json_is_object(object)) return nullptr;
  return json_object_getn(object, name.data(), name.size());
}

JsonView FindMemberExact(const JsonView& object, const std::string& name) {
  return object.Member(name);
}
