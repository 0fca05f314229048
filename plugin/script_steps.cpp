/*
 * Builds the XML text of a script-step definition by joining strings. A caller makes its
 * parameters with CalcParameter and BoolParameter, concatenates them in display order and hands
 * them to StepDefinition, which puts the result target first and wraps the whole. Labels are
 * inserted as they stand, so they must already be valid inside an XML attribute.
 */
#include "plugin/script_steps.h"

namespace {

const char kResults[] = "<parameter type=\"target\" label=\"Results\" showinline=\"true\"/>";

}  // namespace

std::string CalcParameter(const char* label, int id, LabelPosition position) {
  std::string idText = std::to_string(id);
  // The two branches differ just in where the label stands.
  if (position == LabelPosition::kFirst)
    return std::string("<parameter type=\"calc\" label=\"") + label +
           "\" showinline=\"true\" datatype=\"Text\" ID=\"" + idText + "\"/>";
  return std::string("<parameter type=\"calc\" showinline=\"true\" label=\"") + label +
         "\" datatype=\"Text\" ID=\"" + idText + "\"/>";
}

std::string BoolParameter(const char* label, int id, LabelPosition position) {
  std::string idText = std::to_string(id);
  if (position == LabelPosition::kFirst)
    return std::string("<parameter type=\"bool\" label=\"") + label +
           "\" showinline=\"true\" default=\"false\" ID=\"" + idText + "\"/>";
  return std::string("<parameter type=\"bool\" showinline=\"true\" label=\"") + label +
         "\" default=\"false\" ID=\"" + idText + "\"/>";
}

std::string StepDefinition(const std::string& parameters) {
  return "<pluginstep>" + std::string(kResults) + parameters + "</pluginstep>";
}
