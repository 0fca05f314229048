#include "tools/fmhost/script_runner.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "tools/fmhost/output_format.h"
#include "tools/fmhost/values.h"

namespace fmhost {
namespace {

int ClampedInt(const fmx::Data& value) {
  fmx::int64 n = value.GetAsNumber().AsLong();
  return static_cast<int>(std::clamp<fmx::int64>(n, INT_MIN / 2, INT_MAX / 2));
}

// Date ( month ; day ; year ) as FileMaker counts it: months and days beyond their range carry over.
fmx::Data MakeDate(int month, int day, int year) {
  fmx::int64 months = fmx::int64{year} * 12 + (month - 1);
  fmx::int64 y = months >= 0 ? months / 12 : (months - 11) / 12;
  int m = static_cast<int>(months - y * 12) + 1;
  fmx::DateTime first{static_cast<int>(std::clamp<fmx::int64>(y, 0, 10000)), m, 1, 0, 0, 0};
  fmx::DateTime date = first.year >= 1 && first.year <= 9999
                           ? fmx::DateTime::FromDayNumber(first.DayNumber() + day - 1)
                           : fmx::DateTime();
  fmx::Data out;
  out.SetAsDate(date, fmx::Locale(fmx::Locale::kType_System));
  return out;
}

fmx::Data MakeTime(int hour, int minute, int second) {
  fmx::int64 total = fmx::int64{hour} * 3600 + fmx::int64{minute} * 60 + second;
  total = std::clamp<fmx::int64>(total, 0, fmx::int64{INT_MAX} * 3600);
  return TimeValue(static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                   static_cast<int>(total % 60));
}

bool IsNumber(const fmx::Data& value) {
  return value.GetNativeType() == fmx::Data::kDTNumber || value.GetNativeType() == fmx::Data::kDTBoolean;
}

char16_t FoldAscii(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

// FileMaker's "=": two numbers compare as numbers, anything else as text without regard to the case of
// its (ASCII) letters, so that "END" = "end".
bool SameValue(const fmx::Data& a, const fmx::Data& b) {
  if (IsNumber(a) && IsNumber(b)) return a.GetAsNumber().AsDouble() == b.GetAsNumber().AsDouble();
  fmx::Text left = a.GetAsText(), right = b.GetAsText();
  const std::u16string &x = left.units(), &y = right.units();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (FoldAscii(x[i]) != FoldAscii(y[i])) return false;
  }
  return true;
}

}  // namespace

ScriptRunner::ScriptRunner(PluginHost& host, ScriptOptions options) : host_(host), options_(options) {}

void ScriptRunner::SetVariable(const std::string& name, const fmx::Data& value) {
  variables_[!name.empty() && name[0] == '$' ? name : "$" + name] = value;
}

std::string ScriptRunner::UnknownFunction(const Expr& expr) const {
  if (expr.kind == Expr::kCall && host_.Find(expr.text) == nullptr) return expr.text;
  for (const Expr& arg : expr.args) {
    std::string unknown = UnknownFunction(arg);
    if (!unknown.empty()) return unknown;
  }
  return "";
}

bool ScriptRunner::EvaluateArgs(const Expr& call, std::vector<fmx::Data>* args, std::string* error) {
  args->clear();
  for (const Expr& arg : call.args) {
    args->emplace_back();
    if (!Evaluate(arg, &args->back(), error)) return false;
  }
  return true;
}

bool ScriptRunner::Evaluate(const Expr& expr, fmx::Data* out, std::string* error) {
  std::vector<fmx::Data> args;
  if (expr.kind != Expr::kCall && !EvaluateArgs(expr, &args, error)) return false;
  switch (expr.kind) {
    case Expr::kText:
    case Expr::kNumber:
      *out = *expr.value;
      return true;
    case Expr::kVariable: {
      auto it = variables_.find(expr.text);
      *out = it != variables_.end() ? it->second : TextValue("");
      return true;
    }
    case Expr::kDate:
      *out = MakeDate(ClampedInt(args[0]), ClampedInt(args[1]), ClampedInt(args[2]));
      return true;
    case Expr::kTime:
      *out = MakeTime(ClampedInt(args[0]), ClampedInt(args[1]), ClampedInt(args[2]));
      return true;
    case Expr::kTimestamp: {
      fmx::DateTime date = args[0].GetAsDate();
      fmx::DateTime time = args[1].GetAsTimeStamp();
      *out = TimeStampValue(date.month, date.day, date.year, time.hour, time.minute, time.second);
      return true;
    }
    case Expr::kFile:
    case Expr::kZLib: {
      std::string path = args[0].GetAsText().GetUTF8();
      std::string why;
      bool ok = expr.kind == Expr::kFile ? FileContainer(path, out, &why) : ZLibContainer(path, out, &why);
      if (!ok) *error = expr.text + ": " + why;
      return ok;
    }
    case Expr::kCall: {
      if (!EvaluateArgs(expr, &args, error)) return false;
      CallOptions options;
      options.enforceBounds = !options_.noBounds;
      CallResult result = host_.Call(expr.text, args, options);
      if (!result.delivered || !result.error.empty()) {
        *error = result.error;
        return false;
      }
      *out = std::move(result.result);
      return true;
    }
  }
  return false;
}

std::string ScriptRunner::UnknownFunction(const Statement& statement) const {
  if (statement.kind == Statement::kCall) return UnknownFunction(statement.call);
  if (statement.kind != Statement::kExitLoopIf) return "";
  for (const Expr& operand : statement.operands) {
    std::string unknown = UnknownFunction(operand);
    if (!unknown.empty()) return unknown;
  }
  return "";
}

void ScriptRunner::RunCall(const ProgramStep& step, std::vector<fmx::Data>* args, std::ostream& out) {
  const Statement& statement = step.statement;
  CallResult result;
  if (EvaluateArgs(statement.call, args, &result.error)) {
    CallOptions options;
    options.scriptStep = statement.step;
    options.enforceBounds = !options_.noBounds;
    result = host_.Call(statement.call.text, *args, options);
    if (result.delivered && result.error.empty() && !statement.assignTo.empty()) {
      variables_[statement.assignTo] = result.result;
    }
  }
  Emit(step.line, statement.call.text, result, out);
}

const fmx::Data* ScriptRunner::Operand(const Expr& expr, fmx::Data* scratch, std::string* error) {
  if (expr.kind == Expr::kText || expr.kind == Expr::kNumber) return expr.value.get();
  if (expr.kind == Expr::kVariable) {
    auto it = variables_.find(expr.text);
    if (it != variables_.end()) return &it->second;
  }
  return Evaluate(expr, scratch, error) ? scratch : nullptr;
}

bool ScriptRunner::ExitLoop(const ProgramStep& step, std::ostream& out) {
  const Statement& statement = step.statement;
  fmx::Data leftValue, rightValue;
  CallResult failure;
  const fmx::Data* left = Operand(statement.operands[0], &leftValue, &failure.error);
  const fmx::Data* right = left ? Operand(statement.operands[1], &rightValue, &failure.error) : nullptr;
  if (right != nullptr) return SameValue(*left, *right) != statement.notEqual;
  // A condition that cannot be evaluated would never come true: the loop ends after its error line.
  Emit(step.line, "Exit Loop If", failure, out);
  return true;
}

void ScriptRunner::Emit(int line, const std::string& function, const CallResult& result, std::ostream& out) {
  AppendResultLine(&pending_, line, function, result, options_.json);
  if (options_.eachLine) {
    Flush(out);
    out.flush();
  } else if (pending_.size() >= kFlushBytes) {
    Flush(out);
  }
}

void ScriptRunner::Flush(std::ostream& out) {
  out.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  pending_.clear();
}

int ScriptRunner::Run(std::istream& script, std::ostream& out, std::ostream& err) {
  std::vector<ProgramStep> steps;
  std::string error;
  if (!ParseProgram(script, &steps, &error)) {
    err << error << "\n";
    return 2;
  }
  for (const ProgramStep& step : steps) {
    std::string unknown = UnknownFunction(step.statement);
    if (!unknown.empty()) {
      err << "line " << step.line << ": unknown function " << unknown << "\n";
      return 2;
    }
  }
  std::vector<fmx::Data> args;
  size_t next = 0;
  while (next < steps.size()) {
    const ProgramStep& step = steps[next];
    switch (step.statement.kind) {
      case Statement::kCall:
        RunCall(step, &args, out);
        ++next;
        break;
      case Statement::kLoop:
        ++next;
        break;
      case Statement::kEndLoop:
        next = step.partner + 1;
        break;
      case Statement::kExitLoopIf:
        next = ExitLoop(step, out) ? step.partner + 1 : next + 1;
        break;
    }
  }
  Flush(out);
  return 0;
}

}  // namespace fmhost
