#pragma once

#include <cstddef>
#include <string>

namespace http {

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

// GETs `url` (redirects followed, but from https never to anything but https) into a temporary file and then
// moves that file to `destinationPath`, replacing a file already there. The destination is touched only
// when a whole answer body arrived (of any HTTP status; 2xx with requireSuccessStatus); a failed or timed-out
// transfer leaves it as it was, and the temporary file never outlives the call. A replaced file keeps its
// permission bits; a new one gets those of a file the process creates (0666 less its umask). Blocks; any
// thread; never throws.
FetchResult FetchToFile(const std::string& url, const std::string& destinationPath,
                        const FetchOptions& options);

}  // namespace http
