#pragma once

#include <jansson.h>

#include <string>

namespace reference {

// New reference to the tree of a JSON object or array text (Jansson, default flags), or null when the
// text does not parse. The whole string is read: a zero byte inside it is an error, not its end.
json_t* ParseJsonText(const std::string& text);

// Any value as one line of JSON (Jansson, flags 0); "" for null or a value that cannot be written.
std::string DumpOneLine(const json_t* value);

// A value as a script reads it: strings as they are, integers in decimal, reals with at most 6 significant
// digits, true/false, objects and arrays as one line of JSON; null and a missing value give "".
std::string ValueText(const json_t* value);

}  // namespace reference
