// Trimming of the blanks that surround values in settings, headers and script lines.
#pragma once

#include <string>

namespace text {

// `value` without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string Trim(const std::string& value);

}  // namespace text
