#include "platform/http/exchange_setup.h"

#include <strings.h>

#include <algorithm>
#include <optional>

#include "platform/http/header_value.h"
#include "platform/text/trim.h"

namespace http {
namespace {

// The most allocated ahead of an announced body when no limit is set.
constexpr size_t kMostReservedAhead = size_t{64} << 20;

bool Names(const HeaderList& headers, const char* name) {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name) == 0) return true;
  }
  return false;
}

bool IsTokenCharacter(unsigned char c) {
  return c > 0x20 && c < 0x7f && c != ':' && c != '(' && c != ')' && c != ',' && c != ';' && c != '"' &&
         c != '/' && c != '[' && c != ']' && c != '=' && c != '{' && c != '}' && c != '\\' && c != '?' &&
         c != '@' && c != '<' && c != '>';
}

bool ValidName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenCharacter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ValidValue(const std::string& value) {
  return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// libcurl decodes a body exactly when it asked for an encoding and the answer names one.
bool Decoded(const BoundedBody& body) {
  if (!body.decodes) return false;
  if (body.headers == nullptr) return true;
  const std::optional<std::string> encoding = HeaderValue(*body.headers, "Content-Encoding");
  return encoding && !encoding->empty() && strcasecmp(encoding->c_str(), "identity") != 0;
}

// On the first piece of a body whose announced length is its own: refuses a length above the limit before
// any byte is kept, and allocates the body once. False (flagged) when the body cannot be taken.
bool BeginBody(BoundedBody& body) {
  if (body.handle == nullptr || Decoded(body)) return true;
  curl_off_t announced = -1;
  if (curl_easy_getinfo(body.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced <= 0) {
    return true;
  }
  if (body.limit != 0 && static_cast<unsigned long long>(announced) > body.limit) {
    body.tooLarge = true;
    return false;
  }
  // A lying length costs no more than the limit, or than kMostReservedAhead when there is none (beyond that
  // the body grows as it comes).
  const size_t expected =
      std::min(static_cast<size_t>(announced), body.limit != 0 ? body.limit : kMostReservedAhead);
  try {
    body.bytes.reserve(expected + kBodyPadding);
  } catch (...) {
    body.outOfMemory = true;
    return false;
  }
  return true;
}

}  // namespace

long TimeoutMilliseconds(double seconds, long defaultSeconds) {
  if (!(seconds > 0)) return defaultSeconds * 1000;      // also NaN
  constexpr double kLongest = 365.0 * 24 * 3600 * 1000;  // a year: far inside long, however long is
  const double milliseconds = std::min(seconds * 1000, kLongest);
  return std::max(1L, static_cast<long>(milliseconds));
}

void ApplyTransportOptions(OptionSetter& set, const std::string& caBundle) {
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caBundle.empty()) set(CURLOPT_CAINFO, caBundle.c_str());
}

bool BuildHeaderLines(const HeaderList& headers, bool hasBody, HeaderLines& lines, std::string& problem) {
  for (const auto& [name, value] : headers) {
    if (!ValidName(name)) {
      problem = "a header name is not a valid token";
      return false;
    }
    if (!ValidValue(value)) {
      problem = "the value of header " + name + " holds a line break or NUL";
      return false;
    }
    // libcurl sends "Name;" as a header with an empty value; "Name:" would remove the header.
    if (!lines.Append(value.empty() ? name + ";" : name + ": " + value)) {
      problem = "out of memory";
      return false;
    }
  }
  bool appended = true;
  if (hasBody && !Names(headers, "Content-Type")) appended = lines.Append("Content-Type:");
  if (appended && !Names(headers, "Expect")) appended = lines.Append("Expect:");
  if (!appended) problem = "out of memory";
  return appended;
}

void ApplyAnswerEncoding(OptionSetter& set, bool compressAnswers) {
  if (compressAnswers) set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
}

size_t AppendToBody(char* data, size_t size, size_t count, void* userdata) {
  auto& body = *static_cast<BoundedBody*>(userdata);
  const size_t length = size * count;
  if (!body.started) {
    body.started = true;
    if (!BeginBody(body)) return 0;
  }
  if (body.limit != 0 && length > body.limit - std::min(body.limit, body.bytes.size())) {
    body.tooLarge = true;
    return 0;
  }
  try {
    body.bytes.append(data, length);
  } catch (...) {
    body.outOfMemory = true;
    return 0;
  }
  return length;
}

size_t CollectHeaderLine(char* data, size_t size, size_t count, void* userdata) {
  try {
    auto& headers = *static_cast<HeaderList*>(userdata);
    const std::string line(data, size * count);
    if (line.compare(0, 5, "HTTP/") == 0) {
      headers.clear();
    } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (!headers.empty()) headers.back().second += " " + text::Trim(line);
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
      headers.emplace_back(line.substr(0, colon), text::Trim(line.substr(colon + 1)));
    }
    return size * count;
  } catch (...) {
    return 0;
  }
}

}  // namespace http
