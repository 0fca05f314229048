#pragma once

#include <string>

namespace http {

enum class DownloadEnd {
  Completed,          // the answer body arrived whole (any HTTP status)
  StreamError,        // the transfer failed after it started: no connection, TLS, a cut answer...
  InactivityTimeout,  // no first byte in time, or too long a pause between two reads
  NotStarted,         // the URL is not an http(s) URL, or the transfer could not be set up
};

struct LookupLimits {
  double firstByteSeconds = 15.0;    // from the start until the first body byte
  double betweenReadsSeconds = 5.0;  // from one body read to the next
  std::string caBundle;              // empty: the system store
};

struct LookupResult {
  std::string bytes;  // the body bytes received, also when the download ended early
  DownloadEnd end = DownloadEnd::NotStarted;
};

// GET `url` with "Content-Type: application/x-www-form-urlencoded; charset=utf-8", following
// redirects and honouring the proxy environment variables (http_proxy, https_proxy, no_proxy).
// There is no overall limit: only the two inactivity limits end a slow download. A limit that is
// not positive takes its default. Blocks the calling thread; any thread; never throws.
LookupResult LookupDownload(const std::string& url, const LookupLimits& limits);

}  // namespace http
