// Owning handles and small helpers over Jansson trees.
#pragma once

#include <jansson.h>

#include <memory>
#include <string>
#include <vector>

namespace qbo_emulator {

struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
// Owns one reference to a Jansson value.
using JsonPtr = std::unique_ptr<json_t, JsonDeleter>;

// Takes a new reference to `value` (which may be null).
inline JsonPtr json_ref(json_t* value) {
  return JsonPtr(json_incref(value));
}

// Parses `text`; on failure returns null and, when `error` is given, a "line L, column C: text" description.
JsonPtr parse_json(const std::string& text, std::string* error = nullptr);

// Compact dump with members in insertion order; "null" for a null value.
std::string dump_json(const json_t* value);

// A JSON string literal (with quotes) of `text`; invalid UTF-8 is replaced by U+FFFD.
std::string quote_json(const std::string& text);

// The string member `key` of `object`, or "" when absent or not a string.
std::string string_member(const json_t* object, const char* key);

// Follows a dotted member path ("MetaData.LastUpdatedTime"), matching each name without regard to case.
// A path that ends on an object holding "value" (a reference such as CustomerRef) stays on the object.
const json_t* find_path(const json_t* object, const std::string& dotted_path);
// The names of a dotted member path, split at every dot ("a..b" holds an empty name), for the find_path
// below, which follows them as the one above follows the path.
std::vector<std::string> path_names(const std::string& dotted_path);
const json_t* find_path(const json_t* object, const std::vector<std::string>& names);

// The member of `object` whose name equals `name` ignoring case, or null.
json_t* member_ignoring_case(const json_t* object, const std::string& name);

// A deep copy that never returns null for a non-null input.
JsonPtr deep_copy(const json_t* value);

}  // namespace qbo_emulator
