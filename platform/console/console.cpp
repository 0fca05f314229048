#include "platform/console/console.h"

#include <cstdio>

namespace platform {

void WriteConsole(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace platform
