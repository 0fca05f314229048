// Reading a bundle's strings file: UTF-8 lines of the form  "key" = "value";
// with C-style escapes inside the quotes (\" \\ \n \t \r) and /* */ or // comments.
#pragma once

#include <map>
#include <string>

namespace platform {

using StringTable = std::map<std::string, std::string>;

// Parses `text`. Malformed lines are skipped; a later duplicate key wins.
StringTable ParseStringsFile(const std::string& text);

}  // namespace platform
