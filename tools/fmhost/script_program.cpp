#include "tools/fmhost/script_program.h"
#include "platform/text/trim.h"

namespace fmhost {
bool ParseProgram(std::istream& script, std::vector<ProgramStep>* steps, std::string* error) {
  steps->clear();
  std::vector<size_t> open;  // the Loop steps not yet ended, innermost last
  std::string raw;
  int line = 0;
  while (std::getline(script, raw)) {
    ++line;
    std::string text = text::Trim(raw);
    if (text.empty() || text[0] == '#') continue;
    ProgramStep step;
    step.line = line;
    std::string why;
    if (!ParseStatement(text, &step.statement, &why)) {
      *error = "line " + std::to_string(line) + ": " + why;
      return false;
    }
    switch (step.statement.kind) {
      case Statement::kLoop:
        open.push_back(steps->size());
        break;
      case Statement::kEndLoop:
        if (open.empty()) {
          *error = "line " + std::to_string(line) + ": End Loop without a Loop";
          return false;
        }
        step.partner = open.back();
        (*steps)[open.back()].partner = steps->size();
        open.pop_back();
        break;
      case Statement::kExitLoopIf:
        if (open.empty()) {
          *error = "line " + std::to_string(line) + ": Exit Loop If outside a Loop";
          return false;
        }
        break;
      case Statement::kCall:
        break;
    }
    steps->push_back(std::move(step));
  }
  if (!open.empty()) {
    *error = "line " + std::to_string((*steps)[open.back()].line) + ": Loop without an End Loop";
    return false;
  }
  // Each Exit Loop If leaves for the End Loop of the innermost loop around it, now that all are known.
  std::vector<size_t> around;
  for (size_t i = 0; i < steps->size(); ++i) {
    ProgramStep& step = (*steps)[i];
    if (step.statement.kind == Statement::kLoop) around.push_back(step.partner);
    if (step.statement.kind == Statement::kEndLoop) around.pop_back();
    if (step.statement.kind == Statement::kExitLoopIf) step.partner = around.back();
  }
  return true;
}

}  // namespace fmhost
