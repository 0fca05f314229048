#pragma once

#include <cstddef>
#include <string>

namespace http {

enum class DownloadEnd {
  Completed,          // the answer body arrived whole (any HTTP status)
  StreamError,        // the transfer failed after it started: no connection, TLS, a cut answer, a
                      // redirect to anything but https, an answer above the size limit...
  InactivityTimeout,  // no first byte in time, too long a pause between two reads, or the overall limit
  NotStarted,         // the URL is not an http(s) URL, or the transfer could not be set up
};

struct LookupLimits {
  double firstByteSeconds = 15.0;    // from the start until the first body byte
  double betweenReadsSeconds = 5.0;  // from one body read to the next
  double overallSeconds = 30.0;      // from the start until the end, however the bytes drip in
  size_t maxBytes = 64u << 20;       // a longer (decoded) body ends the download as a StreamError; 0: none
  std::string caBundle;              // empty: the system store
  bool compressAnswers = true;       // "Accept-Encoding: gzip, deflate", the body decoded; off: none sent
};

struct LookupResult {
  std::string bytes;  // the body bytes received, also when the download ended early
  DownloadEnd end = DownloadEnd::NotStarted;
};

// GET `url` with "Content-Type: application/x-www-form-urlencoded; charset=utf-8", following
// redirects to https only and honouring the proxy environment variables (http_proxy, https_proxy,
// no_proxy). The two inactivity limits and the overall limit end a slow download. A time limit that
// is not positive takes its default. Blocks the calling thread; any thread; never throws.
LookupResult LookupDownload(const std::string& url, const LookupLimits& limits);

}  // namespace http
