// The system console: diagnostics for the server administrator, never for secrets.
#pragma once

#include <string>

namespace platform {

// Writes one line to the console (standard error). A trailing line feed is added when missing.
void WriteConsole(const std::string& line);

// The same for the line `prefix` + `detail`, allocating nothing: for last-resort handlers, where memory may
// be what ran out.
void WriteConsole(const char* prefix, const char* detail) noexcept;

}  // namespace platform
