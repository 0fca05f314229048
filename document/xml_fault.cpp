/*
 * Rewrites an XML fault answer as JSON text. A cheap look at the first characters keeps other
 * answers away from the converter; what passes is converted to JSON, parsed, searched for a fault
 * and copied into a new document with fixed member names. The lookup helpers return borrowed
 * references, while LeafText returns a new one that the setters take over. Text without a usable
 * fault comes back unchanged from FaultInJson.
 */
#include "document/xml_fault.h"

#include <jansson.h>

#include <cstdlib>
#include <exception>
#include <utility>

#include "document/xml_to_json.h"

namespace {

// The XML text form: some white space, then "<".
bool LooksLikeXml(const std::string& text) {
  for (char c : text) {
    if (c == '<') return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return false;
}

// The converted element's member `name`, or its attribute "@name".
json_t* MemberOrAttribute(json_t* element, const char* name) {
  if (json_t* member = json_object_get(element, name)) return member;
  return json_object_get(element, (std::string("@") + name).c_str());
}

// The text of a converted leaf: a string, the "#text" of an element that also has attributes, or null.
json_t* LeafText(json_t* value) {
  // An element with an attribute, such as {"@lang":"en","#text":"Denied"}, gives "Denied"; a
  // missing leaf or an array gives JSON null.
  if (json_is_object(value)) value = json_object_get(value, "#text");
  return json_is_string(value) ? json_incref(value) : json_null();
}

// A null root needs no check: json_object_get answers null and the loop runs zero times. Nothing
// deeper than a child of the root is searched.
json_t* FindFault(json_t* root) {
  if (json_t* fault = json_object_get(root, "Fault")) return fault;
  const char* name;
  json_t* child;
  json_object_foreach(root, name, child) {
    if (json_t* fault = json_object_get(child, "Fault")) return fault;
  }
  return nullptr;
}

// Appends the JSON fault's form of one converted Error element.
void AddError(json_t* errors, json_t* error) {
  if (!json_is_object(error)) return;
  json_t* out = json_object();
  json_object_set_new(out, "Message", LeafText(json_object_get(error, "Message")));
  json_object_set_new(out, "Detail", LeafText(json_object_get(error, "Detail")));
  json_object_set_new(out, "code", LeafText(MemberOrAttribute(error, "code")));
  json_object_set_new(out, "element", LeafText(MemberOrAttribute(error, "element")));
  json_array_append_new(errors, out);
}

}  // namespace

std::optional<std::string> XmlFaultAsJson(const std::string& text) {
  if (!LooksLikeXml(text)) return std::nullopt;
  std::string converted;
  try {
    converted = xml2json(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  json_t* root = json_loadb(converted.data(), converted.size(), 0, nullptr);
  json_t* fault = FindFault(root);
  std::optional<std::string> result;
  if (json_is_object(fault)) {
    json_t* errors = json_array();
    json_t* error = json_object_get(fault, "Error");
    // One Error element converts to an object, several to an array; the output is an array in both
    // cases.
    if (json_is_array(error)) {
      size_t i;
      json_t* each;
      json_array_foreach(error, i, each) AddError(errors, each);
    } else {
      AddError(errors, error);
    }
    json_t* body = json_object();
    json_object_set_new(body, "Error", errors);
    json_object_set_new(body, "type", LeafText(MemberOrAttribute(fault, "type")));
    // The "o" format takes over body, so releasing the document frees everything built here.
    json_t* document = json_pack("{so}", "Fault", body);
    if (char* dumped = json_dumps(document, JSON_COMPACT)) {
      result = dumped;
      free(dumped);
    }
    json_decref(document);
  }
  json_decref(root);
  return result;
}

std::string FaultInJson(const std::string& text) {
  std::optional<std::string> converted = XmlFaultAsJson(text);
  return converted ? std::move(*converted) : text;
}
