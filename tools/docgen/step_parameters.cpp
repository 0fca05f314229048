/*
 * Turns a script-step definition into StepParameter entries in document order, copying every
 * attribute and list choice into strings, because the rapidxml tree points into a buffer that dies
 * with the call.
 */
#include "tools/docgen/step_parameters.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>

namespace docgen {
namespace {

// A missing attribute and an empty one both give "".
std::string Attribute(const rapidxml::xml_node<>* node, const char* name) {
  const rapidxml::xml_attribute<>* a = node->first_attribute(name);
  return a ? std::string(a->value(), a->value_size()) : "";
}

}  // namespace

bool ParseStepParameters(const std::string& definition, std::vector<StepParameter>* parameters) {
  parameters->clear();
  // rapidxml parses in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(definition.begin(), definition.end());
  buffer.push_back('\0');
  rapidxml::xml_document<> document;
  try {
    document.parse<0>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  const rapidxml::xml_node<>* step = document.first_node("pluginstep");
  // Well-formed XML with another root fails too; a pluginstep without parameters succeeds with an
  // empty list.
  if (step == nullptr) return false;
  for (const rapidxml::xml_node<>* p = step->first_node("parameter"); p; p = p->next_sibling("parameter")) {
    StepParameter parameter;
    parameter.id = Attribute(p, "ID");
    parameter.label = Attribute(p, "label");
    parameter.type = Attribute(p, "type");
    parameter.datatype = Attribute(p, "datatype");
    parameter.defaultValue = Attribute(p, "default");
    for (const rapidxml::xml_node<>* v = p->first_node("value"); v; v = v->next_sibling("value"))
      parameter.values.emplace_back(Attribute(v, "ID"), std::string(v->value(), v->value_size()));
    parameters->push_back(parameter);
  }
  return true;
}

}  // namespace docgen
