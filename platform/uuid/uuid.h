// Fresh random identifiers from libuuid: request ids that make a resent write harmless, multipart boundaries.
#pragma once

#include <string>

namespace platform {

// A new random (version 4) UUID in its 36-character text form, lower case
// ("1b4e28ba-2fa1-41d2-883f-0016d3cca427").
std::string NewUuid();

// The same in upper case, as multipart boundaries and other visible identifiers are written.
std::string NewUuidUpper();

}  // namespace platform
