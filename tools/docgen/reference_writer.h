// The function reference in Markdown, from the registrations a host received when it loaded the plug-in.
#pragma once

#include <map>
#include <string>

#include "tools/fmhost/plugin_host.h"

namespace docgen {

// The reference text; false with `error` set when a registered function has no notes or notes name a
// function that is not registered (the reference would then be incomplete or stale).
bool WriteReference(const std::map<fmx::int16, fmhost::Registration>& functions, std::string* text,
                    std::string* error);

}  // namespace docgen
