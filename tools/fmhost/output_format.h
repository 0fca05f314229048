// The lines the host emulator prints: call results and the plug-in's registrations, readable or as JSON
// (one object a line).
#pragma once

#include <string>

#include "tools/fmhost/plugin_host.h"

namespace fmhost {

// One line, without its end of line, for the result of the top-level call on script line `line`.
// A call that was not delivered (or whose arguments could not be built: `result.error`) is of type "error".
// Appended to `out` with its end of line, building no tree: this is the host's per-call cost.
void AppendResultLine(std::string* out, int line, const std::string& function, const CallResult& result,
                      bool json);
std::string ResultLine(int line, const std::string& function, const CallResult& result, bool json);

std::string RegistrationLine(const Registration& registration, bool json);
std::string StringLine(fmx::uint32 id, const StringAnswer& answer, bool json);

}  // namespace fmhost
