// The parameters of a script-step definition ("<pluginstep><parameter …/>…</pluginstep>").
#pragma once

#include <string>
#include <vector>

namespace docgen {

struct StepParameter {
  std::string id;  // the argument position; empty for the "Results" target
  std::string label, type, datatype, defaultValue;
  std::vector<std::pair<std::string, std::string>> values;  // a list's choices: id, text
};

// False when `definition` is not such a definition.
bool ParseStepParameters(const std::string& definition, std::vector<StepParameter>* parameters);

}  // namespace docgen
