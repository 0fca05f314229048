// Runs a program of the build with arguments, standard input and extra environment variables, and keeps
// what it wrote to standard output and standard error apart.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out, err;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "", const std::map<std::string, std::string>& env = {});
