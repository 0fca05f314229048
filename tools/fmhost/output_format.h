// The lines the host emulator prints: call results and the plug-in's registrations, readable or as JSON
// (one object a line).
#pragma once

#include <string>

#include "tools/fmhost/plugin_host.h"

namespace fmhost {

// One line, without its end of line, for the result of the top-level call on script line `line`.
// A call that was not delivered (or whose arguments could not be built: `result.error`) is of type "error".
std::string ResultLine(int line, const std::string& function, const CallResult& result, bool json);
// The same line in pieces, for a caller that writes many results: the prefix, the same for every line of a
// run; the line's number; the label, which names the function and is the same for every result of one
// statement. AppendResultLine appends the whole line with its end of line, building no tree (this is the
// host's cost per call). `session` above 0 (a run of several sessions at once) starts every line with it:
// "[k] " or "session":k.
std::string ResultLinePrefix(bool json, int session = 0);
std::string ResultLineLabel(const std::string& function, bool json);
void AppendResultLine(std::string* out, const std::string& prefix, int line, const std::string& label,
                      const CallResult& result, bool json);

std::string RegistrationLine(const Registration& registration, bool json);
std::string StringLine(fmx::uint32 id, const StringAnswer& answer, bool json);

}  // namespace fmhost
