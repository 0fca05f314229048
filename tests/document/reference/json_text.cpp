/*
 * Turns text into a Jansson tree and values back into text. Parsing is preceded by a nesting check
 * on the raw characters, so text that is too deep never reaches the parser. ValueText hands
 * objects and arrays to DumpOneLine and formats the other kinds itself.
 */
#include "tests/document/reference/json_text.h"

#include <cstdlib>

#include "document/number_text.h"

namespace reference {

// The documents' nesting bound (1,000 levels), counted on the text: exact for valid JSON.
bool NestsTooDeeply(const std::string& text) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so the quote in \" does not end the string and brackets
        // after it are still not counted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Level 1000 is accepted; the opening bracket of level 1001 ends the scan.
      if (++depth > 1000) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

json_t* ParseJsonText(const std::string& text) {
  if (NestsTooDeeply(text)) return nullptr;
  json_error_t error;
  return json_loadb(text.data(), text.size(), 0, &error);
}

std::string DumpOneLine(const json_t* value) {
  if (value == nullptr) return std::string();
  // Without JSON_ENCODE_ANY Jansson writes only objects and arrays, and a bare string or number
  // would give null here.
  char* dumped = json_dumps(value, JSON_ENCODE_ANY);
  if (dumped == nullptr) return std::string();
  std::string result(dumped);
  // json_dumps allocates the text and leaves it to the caller to free.
  free(dumped);
  return result;
}

std::string ValueText(const json_t* value) {
  if (value == nullptr) return std::string();
  switch (json_typeof(value)) {
    case JSON_OBJECT:
    case JSON_ARRAY:
      return DumpOneLine(value);
    case JSON_STRING:
      // The explicit length keeps zero bytes that an escape put inside the string.
      return std::string(json_string_value(value), json_string_length(value));
    case JSON_INTEGER:
      return IntegerText(json_integer_value(value));
    case JSON_REAL:
      return RealText(json_real_value(value));
    case JSON_TRUE:
      return "true";
    case JSON_FALSE:
      return "false";
    case JSON_NULL:
      break;
  }
  return std::string();
}

}  // namespace reference
