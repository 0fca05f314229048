// The script language of the host emulator: one statement a line, arguments in FileMaker's notation.
//
//   statement := [ "$" name "=" ] [ "step" ] call
//   call      := function-name [ "(" [ arg { ";" arg } ] ")" ]
//   arg       := "text" | number | $name | $$name | Date ( m ; d ; y ) | Time ( h ; m ; s )
//              | Timestamp ( date ; time ) | File ( "path" ) | ZLib ( "path" ) | call
//
// String literals know the escapes \" \\ \n \r \t. The built-in names are matched ignoring case.
#pragma once

#include <string>
#include <vector>

namespace fmhost {

struct Expr {
  enum Kind { kText, kNumber, kVariable, kDate, kTime, kTimestamp, kFile, kZLib, kCall };
  Kind kind = kText;
  std::string text;  // the literal's text, the variable's name ("$x", "$$x") or the function's name
  double number = 0;
  std::vector<Expr> args;
};

struct Statement {
  std::string assignTo;  // "$name" or "" for none
  bool step = false;     // through the function's script-step registration
  Expr call;             // kind kCall
};

// Parses one statement (a line without its end of line). False with a reason when the line is no statement.
bool ParseStatement(const std::string& line, Statement* out, std::string* error);

}  // namespace fmhost
