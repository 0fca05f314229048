// The values the transport takes and gives: what a layer above names when it hands a request over or
// reads an answer, without seeing how the transport works.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  HeaderList headers;               // sent in this order, exactly as given
  std::optional<std::string> body;  // bytes; an empty body is still sent (Content-Length: 0)
  bool noCookies = true;            // never send or store cookies
};

struct Response {
  long status = 0;
  HeaderList headers;  // in the order received; names as the server spelled them
  std::string body;
};

// A failure reported by the platform: libcurl's code and a text that names the request
// ("GET https://host/path: ...") but never a header value or a body.
struct PlatformError {
  long code = 0;
  std::string description;
  long osErrno = 0;  // the system's errno behind a failed connect, when libcurl knows it; 0 otherwise
};

// Exactly one of three outcomes: an answer, a platform error, or neither (the time limit passed).
struct Outcome {
  std::optional<Response> response;
  std::optional<PlatformError> error;
  bool TimedOut() const { return !response && !error; }
};

struct SessionOptions {
  double timeoutSeconds = 30;           // whole exchange, fractions allowed; not above 0: the default of 30
  std::string caBundle;                 // PEM file of trusted certificates; empty: the system store
  size_t maxResponseBytes = 64u << 20;  // a longer body (decoded) fails with CURLE_FILESIZE_EXCEEDED; 0: none
  // Sends "Accept-Encoding: gzip, deflate" and hands back the body decoded; off: no Accept-Encoding. The
  // answer's headers stay as received (a Content-Length then counts the encoded bytes).
  bool compressAnswers = true;
};

struct FetchOptions {
  double timeoutSeconds = 100;   // whole transfer, fractions allowed; not above 0: the default of 100
  std::string caBundle;          // empty: the system store
  std::string tempDir;           // where the body is written first; "" = $TMPDIR or /tmp
  size_t maxBytes = 110u << 20;  // a longer body fails (tooLarge) and leaves the destination alone; 0: none
  // When set, only an answer of HTTP status 200 to 299 replaces the destination (a redirect without a
  // Location, an error page, leave it alone).
  bool requireSuccessStatus = false;
};

struct FetchResult {
  bool finished = false;  // the transfer ended (well or not) before the time limit
  bool moved = false;     // the destination now holds exactly the answer body
  long status = 0;        // HTTP status of the answer, 0 when none came
  bool tooLarge = false;  // the body passed FetchOptions::maxBytes
  std::string error;      // why the transfer or the move failed; empty when moved
  // The same for a person reading an error record, without the URL (a download link is a credential of
  // its own): "the disk is full", "the file name is too long", "the link answered HTTP status 404", …
  std::string reason;
};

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

}  // namespace http
