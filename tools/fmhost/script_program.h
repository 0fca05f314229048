// A script parsed whole before it runs: its statements with their line numbers, each loop step joined to
// its partner, so that running it parses nothing and a malformed script runs not at all.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "tools/fmhost/script_parser.h"

namespace fmhost {

struct ProgramStep {
  int line = 0;          // the script line it came from, counted from 1
  size_t statement = 0;  // its place in Program::statements
  // Loop: the index of its End Loop. End Loop: the index of its Loop. Exit Loop If: the index of the End
  // Loop of the innermost loop around it. Unused for calls.
  size_t partner = 0;
};

struct Program {
  // Lines of the same text (a script written out call by call repeats a few lines thousands of times) are
  // parsed once and share their statement.
  std::vector<Statement> statements;
  std::vector<ProgramStep> steps;

  const Statement& StatementOf(const ProgramStep& step) const { return statements[step.statement]; }
};

// Reads every line of `script` (blank lines and "#" comments are skipped). False with "line N: reason" for
// the first line that is no statement, an End Loop or Exit Loop If outside a loop, or a Loop never ended.
bool ParseProgram(std::istream& script, Program* program, std::string* error);

}  // namespace fmhost
