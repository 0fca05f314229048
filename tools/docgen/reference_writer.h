// The function reference in Markdown, from the registrations a host received when it loaded the plug-in and
// the notes (section, results) of each function's row (ExternalFunctions() in plugin/function_table.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugin/function_table.h"
#include "tools/fmhost/plugin_host.h"

namespace docgen {

// The reference text; false with `error` set when a registered function has no row, a row names a function
// that is not registered (the reference would then be incomplete or stale), or a row's section is not one
// of the reference's.
bool WriteReference(const std::map<fmx::int16, fmhost::Registration>& functions,
                    const std::vector<ExternalFunction>& rows, std::string* text, std::string* error);

}  // namespace docgen
