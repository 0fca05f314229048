/*
 * Finds a header by a linear scan over lowercased names that ends at the first match.
 */
#include "platform/http/header_value.h"

#include "platform/text/ascii.h"

namespace http {

std::optional<std::string> HeaderValue(const HeaderList& headers, const std::string& name) {
  const std::string wanted = ToLowerAscii(name);
  for (const auto& [headerName, value] : headers) {
    if (ToLowerAscii(headerName) != wanted) continue;
    const size_t first = value.find_first_not_of(" \t");
    // A blank value still counts as a present header, so not nullopt.
    if (first == std::string::npos) return std::string();
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
  }
  return std::nullopt;
}

}  // namespace http
