// Reading one header of an answer by name.
#pragma once

#include <optional>
#include <string>

#include "platform/http/types.h"

namespace http {

// The value of the first header named `name` (compared without regard to ASCII case, as header names are),
// without the spaces and tabs around it; nullopt when the answer has no such header.
std::optional<std::string> HeaderValue(const HeaderList& headers, const std::string& name);

}  // namespace http
