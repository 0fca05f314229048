#pragma once

#include <cstddef>
#include <string>

#include "platform/http/types.h"

namespace http {

// GET `url` with "Content-Type: application/x-www-form-urlencoded; charset=utf-8", following
// redirects to https only and honouring the proxy environment variables (http_proxy, https_proxy,
// no_proxy). The two inactivity limits and the overall limit end a slow download. A time limit that
// is not positive takes its default. Blocks the calling thread; any thread; never throws.
LookupResult LookupDownload(const std::string& url, const LookupLimits& limits);

}  // namespace http
