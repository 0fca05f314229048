// Trimming of the blanks that surround values in settings, headers and script lines.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `value` without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string Trim(const std::string& value);
// The same, as a view into `value`.
std::string_view TrimView(std::string_view value);

}  // namespace text
