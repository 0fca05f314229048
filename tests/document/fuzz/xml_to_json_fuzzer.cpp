// Converts the input and requires every successful conversion to be JSON that Jansson reads back.
#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/xml_to_json.h"
#include "document/zeva_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  std::string json;
  try {
    json = xml2json(xml);
  } catch (...) {
    return 0;
  }
  json_error_t error;
  json_t* tree = json_loadb(json.data(), json.size(), JSON_ALLOW_NUL, &error);
  if (tree == nullptr) abort();  // the conversion wrote something that is not JSON
  json_decref(tree);

  ZEVAJson doc;
  if (doc.LoadXMLIntoDoc(xml) && doc.OpenFirstRecord()) doc.GetValueForField("#text", "");
  return 0;
}
