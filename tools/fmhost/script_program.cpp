#include "tools/fmhost/script_program.h"

#include <cstring>
#include <deque>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "platform/text/trim.h"

namespace fmhost {
namespace {

// Lines up to this long are looked up among those already parsed; a longer one (a large literal) is parsed
// on its own rather than kept a second time as a key.
constexpr size_t kSharedLineBytes = 1024;

// The statements parsed so far by their line's text.
class StatementTable {
 public:
  explicit StatementTable(std::vector<Statement>* statements) : statements_(statements) {}

  // The place of the statement of `text`, parsed when it is new; false with the reason.
  bool Place(std::string_view text, size_t* place, std::string* error) {
    const bool shared = text.size() <= kSharedLineBytes;
    if (shared) {
      auto known = places_.find(text);
      if (known != places_.end()) {
        *place = known->second;
        return true;
      }
    }
    Statement statement;
    if (!ParseStatement(std::string(text), &statement, error)) return false;
    *place = statements_->size();
    statements_->push_back(std::move(statement));
    if (shared) places_.emplace(texts_.emplace_back(text), *place);
    return true;
  }

 private:
  std::vector<Statement>* statements_;
  std::deque<std::string> texts_;  // the keys' text; a deque keeps each where it is
  std::unordered_map<std::string_view, size_t> places_;
};

}  // namespace

bool ParseProgram(std::istream& script, Program* program, std::string* error) {
  program->statements.clear();
  program->steps.clear();
  std::vector<ProgramStep>* steps = &program->steps;
  const std::vector<Statement>& statements = program->statements;
  StatementTable table(&program->statements);
  std::ostringstream whole;
  whole << script.rdbuf();
  const std::string text = whole.str();
  std::vector<size_t> open;  // the Loop steps not yet ended, innermost last
  int line = 0;
  // Lines end at "\n"; a last line without one counts too, an empty rest after the last one does not.
  for (size_t start = 0; start < text.size();) {
    const void* feed = std::memchr(text.data() + start, '\n', text.size() - start);
    const size_t end =
        feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - text.data()) : text.size();
    const std::string_view raw(text.data() + start, end - start);
    start = end + 1;
    ++line;
    const std::string_view trimmed = text::TrimView(raw);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    ProgramStep step;
    step.line = line;
    std::string why;
    if (!table.Place(trimmed, &step.statement, &why)) {
      *error = "line " + std::to_string(line) + ": " + why;
      return false;
    }
    switch (statements[step.statement].kind) {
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
    steps->push_back(step);
  }
  if (!open.empty()) {
    *error = "line " + std::to_string((*steps)[open.back()].line) + ": Loop without an End Loop";
    return false;
  }
  // Each Exit Loop If leaves for the End Loop of the innermost loop around it, now that all are known.
  std::vector<size_t> around;
  for (ProgramStep& step : *steps) {
    const Statement::Kind kind = statements[step.statement].kind;
    if (kind == Statement::kLoop) around.push_back(step.partner);
    if (kind == Statement::kEndLoop) around.pop_back();
    if (kind == Statement::kExitLoopIf) step.partner = around.back();
  }
  return true;
}

}  // namespace fmhost
