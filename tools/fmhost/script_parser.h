// The script language of the host emulator: one statement a line, arguments in FileMaker's notation.
//
//   statement := [ "$" name "=" ] [ "step" ] call
//              | "Loop" | "End Loop" | "Exit Loop If" "[" arg ( "=" | "≠" | "<>" ) arg "]"
//   call      := function-name [ "(" [ arg { ";" arg } ] ")" ]
//   arg       := "text" | number | $name | $$name | Date ( m ; d ; y ) | Time ( h ; m ; s )
//              | Timestamp ( date ; time ) | File ( "path" ) | ZLib ( "path" ) | call
//
// String literals know the escapes \" \\ \n \r \t. The built-in names and the words of the loop steps are
// matched ignoring case. The loop steps are FileMaker's, as it shows them: the steps between "Loop" and its
// "End Loop" repeat until an "Exit Loop If" inside them (not inside a nested loop) finds its condition true.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fmx/data.h"

namespace fmhost {

struct Registration;

struct Expr {
  enum Kind { kText, kNumber, kVariable, kDate, kTime, kTimestamp, kFile, kZLib, kCall };
  Kind kind = kText;
  std::string text;  // the literal's text, the variable's name ("$x", "$$x") or the function's name
  double number = 0;
  std::vector<Expr> args;
  // A text or number literal's value, built once when the line is parsed (shared: an Expr stays small).
  std::shared_ptr<const fmx::Data> value;
  // A call or built-in whose arguments are all literals: their values in order, built once when the line is
  // parsed, so that a call in a loop converts nothing. Null otherwise (also for a call without arguments).
  std::shared_ptr<const fmx::DataVect> literalArgs;
  // Set when the runner that runs it takes the script in: a variable's place in its table, and a call's
  // registration with the host (null when the host has none of that name).
  size_t slot = 0;
  const Registration* registration = nullptr;
};

struct Statement {
  enum Kind { kCall, kLoop, kExitLoopIf, kEndLoop };
  Kind kind = kCall;
  std::string assignTo;   // "$name" or "" for none
  size_t assignSlot = 0;  // assignTo's place in the runner's table (as Expr::slot)
  bool step = false;      // through the function's script-step registration
  Expr call;              // kind kCall
  // Exit Loop If: the two sides of the comparison (empty otherwise), and whether it is "≠" or "<>" rather
  // than "=".
  std::vector<Expr> operands;
  bool notEqual = false;
};

// Parses one statement (a line without its end of line). False with a reason when the line is no statement.
bool ParseStatement(const std::string& line, Statement* out, std::string* error);

}  // namespace fmhost
