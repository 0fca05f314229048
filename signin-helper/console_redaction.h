// What of a token answer may be shown on the console: a JSON object with its token members
// ("access_token", "refresh_token", "id_token") replaced by "HIDDEN"; any other text as it is.
#pragma once

#include <string>

namespace signbird {

std::string WithoutTokens(const std::string& body);

}  // namespace signbird
