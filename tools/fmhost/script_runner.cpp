/*
 * Runs a script in two stages: the whole text is parsed, linked and searched for unknown functions
 * before the first call is made, then an index walks the steps, with loops as jumps between them.
 * Linking turns variable names into slots in values_ and function names into registrations, so it
 * must precede any evaluation. Arguments, Evaluate and Apply work out nested expressions by
 * calling one another, and failures travel back as an error text that becomes a result line.
 * Result lines gather in pending_ and go out in blocks or one by one.
 */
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
  // Half of int's range leaves room for the small sums made later, such as month - 1, which could
  // overflow at the limits.
  return static_cast<int>(std::clamp<fmx::int64>(n, INT_MIN / 2, INT_MAX / 2));
}

// Date ( month ; day ; year ) as FileMaker counts it: months and days beyond their range carry over.
fmx::Data MakeDate(int month, int day, int year) {
  fmx::int64 months = fmx::int64{year} * 12 + (month - 1);
  // Rounds down for negative counts too, so the month stays in 1 to 12: month 0 of year 0 gives
  // months = -1, y = -1 and m = 12. Month 14 of 2023 gives 24289, so y = 2024 and m = 2.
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
  // Summing first lets parts carry or borrow: 1, 90 and -30 make 8970 seconds, which is 2:29:30. A
  // negative total becomes zero.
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
  const fmx::Text &left = a.GetAsText(), &right = b.GetAsText();
  const std::u16string &x = left.units(), &y = right.units();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (FoldAscii(x[i]) != FoldAscii(y[i])) return false;
  }
  return true;
}

const fmx::DataVect kNoArguments;

CallResult NotBuilt(std::string error) {
  CallResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

ScriptRunner::ScriptRunner(PluginHost& host, ScriptOptions options) : host_(host), options_(options) {
  callOptions_.enforceBounds = !options_.noBounds;
  callOptions_.sessionId = options_.sessionId;
  stepOptions_ = callOptions_;
  stepOptions_.scriptStep = true;
}

size_t ScriptRunner::SlotOf(const std::string& name) {
  // A new name gets the next index, and an index stays right when values_ grows. Its value starts
  // as empty text, so a variable can be read before it is assigned.
  auto [it, added] = slots_.try_emplace(name, values_.size());
  if (added) values_.push_back(TextValue(""));
  return it->second;
}

void ScriptRunner::SetVariable(const std::string& name, const fmx::Data& value) {
  values_[SlotOf(!name.empty() && name[0] == '$' ? name : "$" + name)] = value;
}

void ScriptRunner::LinkExpr(Expr* expr) {
  if (expr->kind == Expr::kVariable) expr->slot = SlotOf(expr->text);
  if (expr->kind == Expr::kCall) expr->registration = host_.Find(expr->text);
  for (Expr& arg : expr->args) LinkExpr(&arg);
}

void ScriptRunner::Link(Program* program) {
  namesVersion_ = host_.namesVersion();
  prefix_ = ResultLinePrefix(options_.json, options_.sessionNumber);
  labels_.clear();
  for (Statement& statement : program->statements) {
    if (!statement.assignTo.empty()) statement.assignSlot = SlotOf(statement.assignTo);
    LinkExpr(&statement.call);
    for (Expr& operand : statement.operands) LinkExpr(&operand);
    const std::string& label =
        statement.kind == Statement::kExitLoopIf ? "Exit Loop If" : statement.call.text;
    labels_.push_back(ResultLineLabel(label, options_.json));
  }
}

CallResult ScriptRunner::Invoke(const Expr& call, const fmx::DataVect& args, const CallOptions& options) {
  // A registration found at linking counts only while the host's names are unchanged; after a
  // change each call looks its name up again, as the linked pointers may be out of date.
  const Registration* registration =
      host_.namesVersion() == namesVersion_ ? call.registration : host_.Find(call.text);
  return host_.Call(call.text, registration, args, options);
}

std::string ScriptRunner::UnknownFunction(const Expr& expr) const {
  if (expr.kind == Expr::kCall && expr.registration == nullptr) return expr.text;
  for (const Expr& arg : expr.args) {
    std::string unknown = UnknownFunction(arg);
    if (!unknown.empty()) return unknown;
  }
  return "";
}

// The values come from the list built at parsing, the shared empty list or a frame filled here.
// Each nesting depth has its own frame, because the outer list is only half filled while an inner
// call is worked out: in Foo(1; Bar($x)) Foo uses frame 0 and Bar frame 1. Null means error holds
// the reason.
const fmx::DataVect* ScriptRunner::Arguments(const Expr& call, size_t depth, std::string* error) {
  if (call.literalArgs) return call.literalArgs.get();
  if (call.args.empty()) return &kNoArguments;
  if (frames_.size() <= depth) frames_.resize(depth + 1);
  fmx::DataVect& frame = frames_[depth];
  frame.Clear();
  frame.Reserve(static_cast<fmx::uint32>(call.args.size()));
  for (const Expr& arg : call.args) {
    fmx::Data value;
    if (!Evaluate(arg, depth + 1, &value, error)) return nullptr;
    frame.PushBack(std::move(value));
  }
  return &frame;
}

void ScriptRunner::ReleaseArguments(size_t depth) {
  // Drops the values but keeps the frame for the next call at this depth; literal or empty lists
  // may never have made one, hence the test.
  if (depth < frames_.size()) frames_[depth].Clear();
}

bool ScriptRunner::Evaluate(const Expr& expr, size_t depth, fmx::Data* out, std::string* error) {
  if (expr.kind == Expr::kText || expr.kind == Expr::kNumber) {
    *out = *expr.value;
    return true;
  }
  if (expr.kind == Expr::kVariable) {
    *out = values_[expr.slot];
    return true;
  }
  const fmx::DataVect* args = Arguments(expr, depth, error);
  bool ok = args != nullptr && Apply(expr, *args, out, error);
  // Only now, since args may point into the frame being cleared.
  ReleaseArguments(depth);
  return ok;
}

bool ScriptRunner::Apply(const Expr& expr, const fmx::DataVect& args, fmx::Data* out, std::string* error) {
  switch (expr.kind) {
    case Expr::kText:
    case Expr::kNumber:
    case Expr::kVariable:
      break;
    case Expr::kDate:
      *out = MakeDate(ClampedInt(args.At(0)), ClampedInt(args.At(1)), ClampedInt(args.At(2)));
      return true;
    case Expr::kTime:
      *out = MakeTime(ClampedInt(args.At(0)), ClampedInt(args.At(1)), ClampedInt(args.At(2)));
      return true;
    case Expr::kTimestamp: {
      fmx::DateTime date = args.At(0).GetAsDate();
      fmx::DateTime time = args.At(1).GetAsTimeStamp();
      *out = TimeStampValue(date.month, date.day, date.year, time.hour, time.minute, time.second);
      return true;
    }
    case Expr::kFile:
    case Expr::kZLib: {
      std::string path = args.AtAsText(0).GetUTF8();
      std::string why;
      bool ok = expr.kind == Expr::kFile ? FileContainer(path, out, &why) : ZLibContainer(path, out, &why);
      if (!ok) *error = expr.text + ": " + why;
      return ok;
    }
    case Expr::kCall: {
      // Nested calls use the plain options even inside a "step" statement, and print no result
      // line of their own.
      CallResult result = Invoke(expr, args, callOptions_);
      if (!result.delivered || !result.error.empty()) {
        *error = std::move(result.error);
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

void ScriptRunner::RunCall(const Statement& statement, int line, const std::string& label,
                           std::ostream& out) {
  std::string error;
  // Arguments that cannot be built still give a result line, with the reason as its error, and the
  // script goes on with the next step.
  const fmx::DataVect* args = Arguments(statement.call, 0, &error);
  CallResult result = args != nullptr
                          ? Invoke(statement.call, *args, statement.step ? stepOptions_ : callOptions_)
                          : NotBuilt(std::move(error));
  ReleaseArguments(0);
  Emit(line, label, result, out);
  // A failed call leaves the variable at its old value. The result is moved out, so Emit has to
  // come first.
  if (result.delivered && result.error.empty() && !statement.assignTo.empty()) {
    values_[statement.assignSlot] = std::move(result.result);
  }
}

// Hands out literals and variables by pointer, so testing a loop condition copies neither. A
// call's result is put in scratch, which must be separate for each side because the comparison
// needs both at once.
const fmx::Data* ScriptRunner::Operand(const Expr& expr, fmx::Data* scratch, std::string* error) {
  if (expr.kind == Expr::kText || expr.kind == Expr::kNumber) return expr.value.get();
  if (expr.kind == Expr::kVariable) return &values_[expr.slot];
  return Evaluate(expr, 0, scratch, error) ? scratch : nullptr;
}

bool ScriptRunner::ExitLoop(const Statement& statement, int line, const std::string& label,
                            std::ostream& out) {
  fmx::Data leftValue, rightValue;
  std::string error;
  const fmx::Data* left = Operand(statement.operands[0], &leftValue, &error);
  const fmx::Data* right = left ? Operand(statement.operands[1], &rightValue, &error) : nullptr;
  // With "=", equal values give true != false and the loop ends; with "<>", they give true != true
  // and it goes on.
  if (right != nullptr) return SameValue(*left, *right) != statement.notEqual;
  // A condition that cannot be evaluated would never come true: the loop ends after its error line.
  Emit(line, label, NotBuilt(std::move(error)), out);
  return true;
}

void ScriptRunner::Emit(int line, const std::string& label, const CallResult& result, std::ostream& out) {
  AppendResultLine(&pending_, prefix_, line, label, result, options_.json);
  if (options_.eachLine) {
    Flush(out);
  } else if (pending_.size() >= kFlushBytes) {
    Flush(out);
  }
}

void ScriptRunner::Flush(std::ostream& out) {
  if (pending_.empty()) return;
  // Owns nothing when no mutex was given. Otherwise it is held for the whole write, so runners
  // that share the mutex do not mix their text.
  std::unique_lock<std::mutex> lock;
  if (options_.outputMutex != nullptr) lock = std::unique_lock<std::mutex>(*options_.outputMutex);
  out.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
  if (options_.eachLine) out.flush();
  pending_.clear();
}

void ScriptRunner::Refuse(const std::string& line, std::ostream& err) {
  std::unique_lock<std::mutex> lock;
  if (options_.outputMutex != nullptr) lock = std::unique_lock<std::mutex>(*options_.outputMutex);
  if (options_.sessionNumber > 0) err << "[" << options_.sessionNumber << "] ";
  err << line << "\n";
}

int ScriptRunner::Run(std::istream& script, std::ostream& out, std::ostream& err) {
  Program program;
  std::string error;
  if (!ParseProgram(script, &program, &error)) {
    Refuse(error, err);
    return 2;
  }
  Link(&program);
  // Each statement is looked at once, at its first line.
  std::vector<bool> checked(program.statements.size(), false);
  for (const ProgramStep& step : program.steps) {
    if (checked[step.statement]) continue;
    checked[step.statement] = true;
    std::string unknown = UnknownFunction(program.StatementOf(step));
    if (!unknown.empty()) {
      Refuse("line " + std::to_string(step.line) + ": unknown function " + unknown, err);
      return 2;
    }
  }
  // Room beyond the flush limit, since Emit appends a line before it compares the size.
  pending_.reserve(kFlushBytes + 4096);
  const std::vector<ProgramStep>& steps = program.steps;
  size_t next = 0;
  while (next < steps.size()) {
    const ProgramStep& step = steps[next];
    const Statement& statement = program.StatementOf(step);
    switch (statement.kind) {
      case Statement::kCall:
        RunCall(statement, step.line, labels_[step.statement], out);
        ++next;
        break;
      case Statement::kLoop:
        ++next;
        break;
      case Statement::kEndLoop:
        // partner is the Loop itself, so the round starts at the step after it. With Loop at 0,
        // Exit Loop If at 1 and End Loop at 3, this goes to 1, and leaving goes to 4.
        next = step.partner + 1;
        break;
      case Statement::kExitLoopIf:
        next = ExitLoop(statement, step.line, labels_[step.statement], out) ? step.partner + 1 : next + 1;
        break;
    }
  }
  Flush(out);
  return 0;
}

}  // namespace fmhost
