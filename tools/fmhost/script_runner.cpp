#include "tools/fmhost/script_runner.h"

#include <algorithm>
#include <climits>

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

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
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
      *out = TextValue(expr.text);
      return true;
    case Expr::kNumber:
      *out = NumberValue(expr.number);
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
      *out = result.result;
      return true;
    }
  }
  return false;
}

int ScriptRunner::Run(std::istream& script, std::ostream& out, std::ostream& err) {
  std::string raw;
  int line = 0;
  while (std::getline(script, raw)) {
    ++line;
    std::string text = Trim(raw);
    if (text.empty() || text[0] == '#') continue;
    Statement statement;
    std::string error;
    if (!ParseStatement(text, &statement, &error)) {
      err << "line " << line << ": " << error << "\n";
      return 2;
    }
    std::string unknown = UnknownFunction(statement.call);
    if (!unknown.empty()) {
      err << "line " << line << ": unknown function " << unknown << "\n";
      return 2;
    }
    CallResult result;
    std::vector<fmx::Data> args;
    if (EvaluateArgs(statement.call, &args, &result.error)) {
      CallOptions options;
      options.scriptStep = statement.step;
      options.enforceBounds = !options_.noBounds;
      result = host_.Call(statement.call.text, args, options);
      if (result.delivered && result.error.empty() && !statement.assignTo.empty()) {
        variables_[statement.assignTo] = result.result;
      }
    }
    out << ResultLine(line, statement.call.text, result, options_.json) << "\n";
  }
  return 0;
}

}  // namespace fmhost
