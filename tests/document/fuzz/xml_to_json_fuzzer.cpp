// Converts the input, requires the same result as the conversion kept as the reference (the same text, or
// both refused), and requires every successful conversion to be JSON that Jansson reads back.
#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "document/xml_to_json.h"
#include "document/zeva_json.h"
#include "tests/document/reference/xml_to_json_reference.h"

namespace {

bool Convert(std::string (*convert)(const std::string&), const std::string& xml, std::string& json) {
  try {
    json = convert(xml);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  std::string json;
  std::string reference;
  const bool converted = Convert(xml2json, xml, json);
  if (converted != Convert(reference_xml::Xml2Json, xml, reference)) abort();  // refused by one only
  if (!converted) return 0;
  if (json != reference) abort();  // a different text

  json_error_t error;
  json_t* tree = json_loadb(json.data(), json.size(), JSON_ALLOW_NUL, &error);
  if (tree == nullptr) abort();  // the conversion wrote something that is not JSON
  json_decref(tree);

  ZEVAJson doc;
  if (doc.LoadXMLIntoDoc(xml) && doc.OpenFirstRecord()) doc.GetValueForField("#text", "");
  return 0;
}
