#pragma once

#include <cstddef>
#include <string>

#include "platform/http/types.h"

namespace http {

// GETs `url` (redirects followed, but from https never to anything but https) into a temporary file and then
// moves that file to `destinationPath`, replacing a file already there. The destination is touched only
// when a whole answer body arrived (of any HTTP status; 2xx with requireSuccessStatus); a failed or timed-out
// transfer leaves it as it was, and the temporary file never outlives the call. A replaced file keeps its
// permission bits; a new one gets those of a file the process creates (0666 less its umask). Blocks; any
// thread; never throws.
FetchResult FetchToFile(const std::string& url, const std::string& destinationPath,
                        const FetchOptions& options);

}  // namespace http
