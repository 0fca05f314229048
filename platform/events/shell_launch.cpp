#include "platform/events/shell_launch.h"

#include <cstdio>
#include <cstdlib>

namespace events {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

LaunchResult LaunchThroughShell(const std::string& executablePath) {
  LaunchResult result;
  std::string command = ShellQuote(executablePath) + " </dev/null >/dev/null & echo $!";
  FILE* pipe = popen(command.c_str(), "re");
  if (pipe == nullptr) return result;
  result.started = true;
  char line[32] = {0};
  if (std::fgets(line, sizeof line, pipe) != nullptr) result.pid = static_cast<pid_t>(std::atol(line));
  pclose(pipe);
  return result;
}

}  // namespace events
