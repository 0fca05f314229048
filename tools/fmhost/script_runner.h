// Runs a script of plug-in calls against a loaded PluginHost (the language is in script_parser.h).
#pragma once

#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "platform/fmx/data.h"
#include "tools/fmhost/plugin_host.h"
#include "tools/fmhost/script_parser.h"

namespace fmhost {

struct ScriptOptions {
  bool json = false;      // one JSON object a line instead of a readable line
  bool noBounds = false;  // deliver calls whose argument count is outside the registered bounds
};

class ScriptRunner {
 public:
  // `host` must outlive the runner.
  ScriptRunner(PluginHost& host, ScriptOptions options);
  // `name` with or without its "$"; a name without one is "$name".
  void SetVariable(const std::string& name, const fmx::Data& value);
  // Runs the script; writes one line per top-level call to `out`. Returns the exit status (0, or 2 for a line
  // it cannot parse or an unknown function, naming the line on `err`). A call that is not delivered, or whose
  // arguments cannot be built (a File that cannot be read), gets an error line and the script goes on. An
  // unset variable is the empty text, as in FileMaker.
  int Run(std::istream& script, std::ostream& out, std::ostream& err);

 private:
  // False with the reason when an argument cannot be built or a nested call is not delivered.
  bool Evaluate(const Expr& expr, fmx::Data* out, std::string* error);
  bool EvaluateArgs(const Expr& call, std::vector<fmx::Data>* args, std::string* error);
  // The first function name in the call tree that the plug-in has not registered, or "".
  std::string UnknownFunction(const Expr& expr) const;

  PluginHost& host_;
  ScriptOptions options_;
  std::map<std::string, fmx::Data> variables_;
};

}  // namespace fmhost
