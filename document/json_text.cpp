#include "document/json_text.h"

#include <cstdlib>

json_t* ParseJsonText(const std::string& text) {
  json_error_t error;
  return json_loadb(text.data(), text.size(), 0, &error);
}

std::string DumpOneLine(const json_t* value) {
  if (value == nullptr) return std::string();
  char* dumped = json_dumps(value, JSON_ENCODE_ANY);
  if (dumped == nullptr) return std::string();
  std::string result(dumped);
  free(dumped);
  return result;
}
