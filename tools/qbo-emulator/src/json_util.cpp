/*
 * Wraps Jansson for parsing, dumping and looking up members. The lookups return borrowed pointers
 * into the caller's tree, while parse_json() and deep_copy() return trees that the caller owns.
 */
#include "tools/qbo-emulator/src/json_util.h"

#include <strings.h>

#include "platform/text/utf8.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

JsonPtr parse_json(const std::string& text, std::string* error) {
  json_error_t err;
  JsonPtr root(json_loadb(text.data(), text.size(), JSON_DECODE_ANY | JSON_ALLOW_NUL, &err));
  if (!root && error) {
    *error = "line " + std::to_string(err.line) + ", column " + std::to_string(err.column) + ": " + err.text;
  }
  return root;
}

std::string dump_json(const json_t* value) {
  if (!value) return "null";
  std::string out;
  json_dump_callback(
      value,
      [](const char* buffer, size_t size, void* data) -> int {
        static_cast<std::string*>(data)->append(buffer, size);
        return 0;
      },
      &out, JSON_COMPACT | JSON_ENCODE_ANY | JSON_REAL_PRECISION(15));
  return out;
}

std::string quote_json(const std::string& text) {
  // Jansson refuses invalid UTF-8 with a null, which dump_json() would write as the word null, so
  // the text is repaired first.
  std::string valid = text::ToUtf8Text(text);
  JsonPtr str(json_stringn(valid.data(), valid.size()));
  return dump_json(str.get());
}

std::string string_member(const json_t* object, const char* key) {
  const json_t* value = json_object_get(object, key);
  // The explicit length keeps text that follows an embedded NUL.
  return json_is_string(value) ? std::string(json_string_value(value), json_string_length(value)) : "";
}

json_t* member_ignoring_case(const json_t* object, const std::string& name) {
  if (!json_is_object(object)) return nullptr;
  // An exact match wins over one that differs in case, wherever the two stand in the object.
  json_t* exact = json_object_get(object, name.c_str());
  if (exact) return exact;
  const char* key;
  json_t* value;
  json_object_foreach(const_cast<json_t*>(object), key, value) {
    if (strcasecmp(key, name.c_str()) == 0) return value;
  }
  return nullptr;
}

const json_t* find_path(const json_t* object, const std::string& dotted_path) {
  return find_path(object, path_names(dotted_path));
}

std::vector<std::string> path_names(const std::string& dotted_path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t dot = dotted_path.find('.', start);
    // "MetaData.LastUpdatedTime" has its dot at 8, giving "MetaData" and then the rest from 9. An
    // empty path gives one empty name.
    names.push_back(dotted_path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return names;
}

const json_t* find_path(const json_t* object, const std::vector<std::string>& names) {
  const json_t* current = object;
  for (const std::string& name : names) {
    if (!current) break;
    // A value that is no object yields null, which ends the walk; arrays are not entered.
    current = member_ignoring_case(current, name);
  }
  return current;
}

JsonPtr deep_copy(const json_t* value) {
  if (!value) return nullptr;
  JsonPtr copy(json_deep_copy(value));
  // A failed copy becomes JSON null, a static value that needs no reference of its own.
  return copy ? std::move(copy) : JsonPtr(json_null());
}

}  // namespace qbo_emulator
