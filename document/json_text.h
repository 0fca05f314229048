#pragma once

#include <jansson.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "document/json_view.h"

// The deepest nesting of objects and arrays any document may hold: `[[]]` nests 2 levels. Texts nested
// deeper do not load and composition stops before it; every walk and dump is iterative, so a document at
// the bound is read on a small thread stack.
constexpr size_t kMaxDocumentDepth = 1000;

// The nesting depth of a JSON text: exact for a valid text, an upper bound otherwise (brackets inside
// strings are not counted). Stops counting at `stopAbove` + 1.
size_t JsonTextDepth(const std::string& text, size_t stopAbove);

// New reference to the Jansson tree of a JSON object or array text (default flags, depth bound above), or
// null when the text does not parse. The whole string is read: a zero byte inside it is an error.
json_t* ParseJsonText(const std::string& text);

// Any value as one line of JSON, byte for byte as Jansson writes it with flags 0 (", " and ": " between
// items, reals with 17 significant digits and a ".0" kept, \uXXXX in capitals for other control
// characters); "" for none.
std::string DumpOneLine(const JsonView& value);
inline std::string DumpOneLine(const json_t* value) {
  return DumpOneLine(JsonView(value));
}

// Appends `text` as a JSON string literal with the escapes both Jansson and RapidJSON write: \" \\ \b \f
// \n \r \t, \u00XX in capitals for the other control characters; everything else as it is.
void AppendJsonString(std::string& out, std::string_view text);

// A value as a script reads it: strings as they are, integers in decimal, reals with at most 6 significant
// digits, true/false, objects and arrays as one line of JSON; null and a missing value give "".
std::string ValueText(const JsonView& value);
inline std::string ValueText(const json_t* value) {
  return ValueText(JsonView(value));
}
