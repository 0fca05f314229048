/*
 * Writes diagnostics to stderr, adding a line feed only when the text does not already end with
 * one, and flushes after each call.
 */
#include "platform/console/console.h"

#include <cstdio>
#include <cstring>

namespace platform {

void WriteConsole(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

void WriteConsole(const char* prefix, const char* detail) noexcept {
  if (prefix == nullptr) prefix = "";
  if (detail == nullptr) detail = "";
  // With an empty detail the prefix decides: "ready\n" and "" get no second line feed.
  const char* last = *detail != '\0' ? detail : prefix;  // the part the line ends with
  const size_t length = std::strlen(last);
  std::fputs(prefix, stderr);
  std::fputs(detail, stderr);
  if (length == 0 || last[length - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace platform
