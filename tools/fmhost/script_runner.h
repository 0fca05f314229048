// Runs a script of plug-in calls against a loaded PluginHost (the language is in script_parser.h).
#pragma once

#include <deque>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fmx/data.h"
#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/script_parser.h"
#include "tools/fmhost/script_program.h"

namespace fmhost {

struct ScriptOptions {
  bool json = false;      // one JSON object a line instead of a readable line
  bool noBounds = false;  // deliver calls whose argument count is outside the registered bounds
  bool eachLine = false;  // write every result line out at once (for a terminal) instead of in pieces
  // The FileMaker session the script runs as.
  fmx::uint64 sessionId = 1;
  // Above 0: the session's number in a run of several at once; every line (results and errors) starts with
  // it.
  int sessionNumber = 0;
  // When set, held while lines are written to the shared streams, so that the runners of a run of several
  // sessions write whole lines. It must outlive the runner.
  std::mutex* outputMutex = nullptr;
};

class ScriptRunner {
 public:
  // `host` must outlive the runner.
  ScriptRunner(PluginHost& host, ScriptOptions options);
  // `name` with or without its "$"; a name without one is "$name".
  void SetVariable(const std::string& name, const fmx::Data& value);
  // Parses the whole script, then runs it; writes one line per top-level call to `out` (a call inside a loop
  // once per pass). Returns the exit status: 0, or 2 with nothing run for a line it cannot parse, a loop step
  // out of place or an unknown function, naming the line on `err`. A call that is not delivered, or whose
  // arguments cannot be built (a File that cannot be read), gets an error line and the script goes on; an
  // Exit Loop If whose condition cannot be evaluated gets an error line and ends its loop. An unset variable
  // is the empty text, as in FileMaker.
  int Run(std::istream& script, std::ostream& out, std::ostream& err);

 private:
  // Gives every variable of the program its place in values_, every call its registration and every
  // statement the label of its result lines.
  void Link(Program* program);
  size_t SlotOf(const std::string& name);
  void LinkExpr(Expr* expr);

  // The arguments of a call or built-in at nesting `depth` (0 for a step's own call): its literal values, or
  // the values computed into the frame of that depth. Null with the reason when one cannot be built. The
  // values stay valid until the next evaluation at the same depth.
  const fmx::DataVect* Arguments(const Expr& call, size_t depth, std::string* error);
  // The frame of `depth` lets go of its values once its call is made, so that no argument (a large text, a
  // file's container) is held longer than its call.
  void ReleaseArguments(size_t depth);
  // False with the reason when an argument cannot be built or a nested call is not delivered.
  bool Evaluate(const Expr& expr, size_t depth, fmx::Data* out, std::string* error);
  // A call or built-in applied to its arguments.
  bool Apply(const Expr& expr, const fmx::DataVect& args, fmx::Data* out, std::string* error);
  // The call of `call` (a kCall) through its registration, found again if the host's have changed.
  CallResult Invoke(const Expr& call, const fmx::DataVect& args, const CallOptions& options);
  // The value of a comparison's side without copying a literal or a variable: it points at the value itself,
  // or at `scratch` holding a computed one; null with the reason when it cannot be evaluated.
  const fmx::Data* Operand(const Expr& expr, fmx::Data* scratch, std::string* error);
  // The first function name in the call tree that the plug-in has not registered, or "".
  std::string UnknownFunction(const Expr& expr) const;
  std::string UnknownFunction(const Statement& statement) const;
  // A top-level call and its result line.
  void RunCall(const Statement& statement, int line, const std::string& label, std::ostream& out);
  // Whether an Exit Loop If leaves its loop.
  bool ExitLoop(const Statement& statement, int line, const std::string& label, std::ostream& out);

  // Result lines are collected and written in pieces of about kFlushBytes, and at the end of the script.
  static constexpr size_t kFlushBytes = 64 * 1024;
  void Emit(int line, const std::string& label, const CallResult& result, std::ostream& out);
  void Flush(std::ostream& out);
  // An error line of the script itself (it cannot run), with the session's number when there is one.
  void Refuse(const std::string& line, std::ostream& err);

  PluginHost& host_;
  ScriptOptions options_;
  CallOptions callOptions_, stepOptions_;  // for a call as a function, and through its script step
  // Each variable's value at its place. Names are taken in only by SetVariable and Link, never while a script
  // runs, so that a pointer into values_ stays valid through a run. An unset variable is the empty text.
  std::unordered_map<std::string, size_t> slots_;
  std::vector<fmx::Data> values_;
  // The arguments being built, one vector for each nesting depth (a deque: growing it moves none of them).
  std::deque<fmx::DataVect> frames_;
  // What every result line starts with, and by statement the label that follows the line's number.
  std::string prefix_;
  std::vector<std::string> labels_;
  size_t namesVersion_ = 0;  // the host's when the registrations were found
  std::string pending_;
};

}  // namespace fmhost
