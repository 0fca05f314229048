#pragma once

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

}  // namespace http
