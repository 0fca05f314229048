#include "tools/docgen/reference_writer.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "plugin/function_table.h"
#include "tools/docgen/step_parameters.h"

namespace docgen {
namespace {

const char kTable[] = "plugin/function_table.cpp";

// The reference's sections, in order; each function's row names its own.
const std::vector<std::string>& GroupOrder() {
  static const std::vector<std::string> groups = {
      "Session and version", "Requests", "Responses", "Batches", "Attachments and invoices", "Log"};
  return groups;
}

std::string Bounds(const fmhost::Registration& r) {
  if (r.maxArgs < 0) return std::to_string(r.minArgs) + " or more";
  if (r.minArgs == r.maxArgs) return r.minArgs == 0 ? "none" : "exactly " + std::to_string(r.minArgs);
  return std::to_string(r.minArgs) + " to " + std::to_string(r.maxArgs);
}

std::string Anchor(const std::string& name) {
  std::string anchor;
  for (char c : name) anchor += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return anchor;
}

std::string Kind(const StepParameter& p) {
  if (p.type == "calc") return "calculation" + (p.datatype.empty() ? "" : " (" + p.datatype + ")");
  if (p.type == "bool") return "checkbox";
  if (p.type == "list") {
    std::string kind = "list:";
    for (size_t i = 0; i < p.values.size(); ++i)
      kind += std::string(i ? "," : "") + " " + p.values[i].second + " (" + p.values[i].first + ")";
    return kind;
  }
  return p.type;
}

void WriteFunction(const fmhost::Registration& r, const ExternalFunction& row, std::ostream& out,
                   std::string* error) {
  out << "### " << r.name << "\n\n";
  out << "`" << r.prototype << "`\n\n";
  out << (r.description.empty() ? "(no description)" : r.description) << "\n\n";
  out << "- Id " << r.id << "; arguments: " << Bounds(r) << ".\n";
  out << "- Result: " << row.results << "\n";
  std::vector<StepParameter> parameters;
  if (!r.hasScriptStep) {
    out << "- No script step.\n";
  } else if (!ParseStepParameters(r.scriptStepDefinition, &parameters)) {
    *error = r.name + ": the script-step definition is not readable: " + r.scriptStepDefinition;
  } else {
    out << "- Script step parameters:\n\n";
    out << "  | Argument | Label | Kind | Default |\n";
    out << "  |---|---|---|---|\n";
    for (const StepParameter& p : parameters) {
      std::string position = p.type == "target" ? "result" : p.id;
      out << "  | " << position << " | " << p.label << " | " << Kind(p) << " | " << p.defaultValue << " |\n";
    }
  }
  out << "\n";
}

}  // namespace

bool WriteReference(const std::map<fmx::int16, fmhost::Registration>& functions,
                    const std::vector<ExternalFunction>& rows, std::string* text, std::string* error) {
  error->clear();
  std::map<std::string, const ExternalFunction*> rowsByName;
  for (const ExternalFunction& row : rows) rowsByName[row.name] = &row;
  std::set<std::string> registered;
  for (const auto& [id, r] : functions) {
    registered.insert(r.name);
    if (rowsByName.find(r.name) == rowsByName.end()) {
      *error = r.name + " (id " + std::to_string(id) + ") is registered but has no row in " + kTable;
      return false;
    }
  }
  for (const auto& [name, row] : rowsByName) {
    if (registered.find(name) == registered.end()) {
      *error = name + " has a row in " + std::string(kTable) + " but is not registered";
      return false;
    }
    const std::vector<std::string>& groups = GroupOrder();
    if (std::find(groups.begin(), groups.end(), row->group) == groups.end()) {
      *error = name + ": the reference has no section \"" + row->group + "\"";
      return false;
    }
  }

  std::ostringstream out;
  out << "# Function reference\n\n";
  out << "<!-- Written by the build (quillmark-docgen) from the plug-in's registrations and string table; "
         "do not edit by hand. -->\n\n";
  out << "The plug-in registers " << functions.size()
      << " external functions; each is also a script step with the same name. Every function returns text: "
         "`0` for success, `END` at the end of a list, a value, or `!!ERROR!!` for a failure, whose reason "
         "`KVTL_SGetStatus` returns. The argument bounds are those FileMaker enforces before it calls the "
         "function.\n\n";
  out << "| Id | Function | Arguments |\n|---|---|---|\n";
  for (const auto& [id, r] : functions)
    out << "| " << id << " | [" << r.name << "](#" << Anchor(r.name) << ") | " << Bounds(r) << " |\n";
  out << "\n";
  for (const std::string& group : GroupOrder()) {
    out << "## " << group << "\n\n";
    for (const auto& [id, r] : functions) {
      const ExternalFunction& row = *rowsByName[r.name];
      if (row.group != group) continue;
      WriteFunction(r, row, out, error);
      if (!error->empty()) return false;
    }
  }
  *text = out.str();
  while (text->size() >= 2 && text->substr(text->size() - 2) == "\n\n") text->pop_back();
  return true;
}

}  // namespace docgen
