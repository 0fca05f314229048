#pragma once

#include <cstddef>
#include <string>

#include "platform/http/easy_handle.h"
#include "platform/http/types.h"

namespace http {

// Options every transfer of this library uses: http and https only (also after a redirect),
// HTTP/1.1, no signals, and TLS peer and host name verification always on, against `caBundle`
// or, when it is empty, libcurl's system store.
void ApplyTransportOptions(OptionSetter& set, const std::string& caBundle);

// A time limit in seconds (fractions allowed) as CURLOPT_TIMEOUT_MS wants it: at least 1 ms, and
// `defaultSeconds` for a value that is not above 0 (or not a number).
long TimeoutMilliseconds(double seconds, long defaultSeconds);

// Turns the caller's headers into header lines, in order. libcurl's own Content-Type for a body
// and its "Expect: 100-continue" are suppressed unless the caller names them. False (and
// `problem` set) when a name or value could split the header block (CR, LF, NUL, a bad name) or
// memory ran out.
bool BuildHeaderLines(const HeaderList& headers, bool hasBody, HeaderLines& lines, std::string& problem);

// Asks for answers compressed with gzip or deflate ("Accept-Encoding: gzip, deflate"), which libcurl then
// decodes before the write callback sees them. Off: no Accept-Encoding at all, and nothing is decoded.
void ApplyAnswerEncoding(OptionSetter& set, bool compressAnswers);

// An answer body collected in memory up to a size limit. The limit bounds the bytes the write callback is
// handed, which for a decoded answer are the decoded bytes: a small compressed answer that would inflate past
// the limit is stopped while it decodes, holding no more than the limit.
struct BoundedBody {
  std::string bytes;
  size_t limit = 0;  // most bytes kept; 0: no limit
  // The transfer's handle and the answer's headers so far, read on the first piece: when the body is not
  // decoded, its announced length is refused there if it passes the limit, and otherwise allocated at once.
  // Null: no early refusal, and the body grows as pieces come.
  CURL* handle = nullptr;
  const HeaderList* headers = nullptr;
  bool decodes = false;  // Accept-Encoding was sent: an answer with a Content-Encoding arrives decoded
  bool started = false;
  bool tooLarge = false;
  bool outOfMemory = false;
};

// Bytes reserved after an announced body: JSON parsers that read ahead in blocks (simdjson) can parse
// such a buffer where it lies instead of copying it.
constexpr size_t kBodyPadding = 64;

// CURLOPT_WRITEFUNCTION appending to the BoundedBody in userdata. Past the limit, or when memory runs
// out, it flags why and answers 0, which ends the transfer with CURLE_WRITE_ERROR. Never throws: an
// exception unwinding through libcurl would leave its handle unusable.
size_t AppendToBody(char* data, size_t size, size_t count, void* userdata);

// CURLOPT_HEADERFUNCTION filling the HeaderList in userdata; a new status line (an interim
// 100 Continue, a followed redirect) starts the list afresh. Never throws; answers 0 (ending the
// transfer) when memory runs out.
size_t CollectHeaderLine(char* data, size_t size, size_t count, void* userdata);

}  // namespace http
