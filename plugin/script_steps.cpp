#include "plugin/script_steps.h"

#include <string>

namespace {

const char kResults[] = "<parameter type=\"target\" label=\"Results\" showinline=\"true\"/>";

std::string Calc(const char* label, int id, bool labelFirst = false) {
  std::string idText = std::to_string(id);
  if (labelFirst)
    return std::string("<parameter type=\"calc\" label=\"") + label +
           "\" showinline=\"true\" datatype=\"Text\" ID=\"" + idText + "\"/>";
  return std::string("<parameter type=\"calc\" showinline=\"true\" label=\"") + label +
         "\" datatype=\"Text\" ID=\"" + idText + "\"/>";
}

std::string Bool(const char* label, int id, bool labelFirst = false) {
  std::string idText = std::to_string(id);
  if (labelFirst)
    return std::string("<parameter type=\"bool\" label=\"") + label +
           "\" showinline=\"true\" default=\"false\" ID=\"" + idText + "\"/>";
  return std::string("<parameter type=\"bool\" showinline=\"true\" label=\"") + label +
         "\" default=\"false\" ID=\"" + idText + "\"/>";
}

std::string Step(const std::string& parameters) {
  return "<pluginstep>" + std::string(kResults) + parameters + "</pluginstep>";
}

std::string Definition(fmx::int16 id) {
  switch (id) {
    case 151:
    case 182:
    case 186:
    case 187:
    case 189:
    case 190:
    case 193:
    case 194:
    case 197:
    case 206:
    case 208:
    case 210:
    case 211:
    case 212:
    case 213:
      return Step("");
    case 150:
      return Step(
          "<parameter type=\"list\" showinline=\"true\" label=\"Version Type\" default=\"0\" ID=\"0\">"
          "<value ID=\"0\">Please Select</value><value ID=\"1\">Short</value><value ID=\"2\">Long</value>"
          "</parameter>");
    case 180:
      return Step(Bool("Use Sandbox Company", 0));
    case 181:
      return Step(
          "<parameter type=\"calc\" showinline=\"true\" label=\"Authorization Session String\" "
          "datatype=\"text\" "
          "ID=\"0\"/>");
    case 183:
      return Step(Calc("Operation", 0) + Calc("Entity Type", 1));
    case 184:
      return Step(Calc("Field Name", 0) + Calc("Field Value", 1));
    case 185:
    case 192:
      return Step(Calc("Record Type", 0));
    case 191:
      return Step(Calc("Field Name", 0));
    case 195:
      return Step(Calc("Entity Type", 0));
    case 196:
      return Step(Calc("XML Document Type", 0));
    case 198:
      return Step(Calc("Session Info String", 0));
    case 200:
    case 202:
      return Step(Calc("JSON", 0));
    case 201:
    case 203:
      return Step(Calc("XML", 0));
    case 204:
      return Step(Calc("JSON Type", 0));
    case 207:
      return Step(Bool("Enable Log", 0));
    case 209:
      return Step(Calc("Minor Version", 0, true));
    case 214:
      return Step(Calc("Queue Type", 0, true));
    case 215:
      return Step(Calc("For Entity Type", 0, true) + Calc("Entity ID", 1, true) +
                  Calc("Attachable Source", 2, true) + Bool("Source From Container", 3, true) +
                  Calc("File Name (Optional)", 4, true));
    case 216:
      return Step(Calc("Attachable ID", 0, true) + Calc("File Path (Optional)", 1, true) +
                  Bool("Save to Container", 2, true));
    case 217:
      return Step(Calc("Invoice ID", 0, true) + Calc("Recipient Email", 1, true));
    default:
      return "";
  }
}

}  // namespace

void GetXMLDefinition(fmx::int16 id, fmx::Text& text) {
  text.AssignUTF8(Definition(id));
}
