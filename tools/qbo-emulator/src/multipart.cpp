/*
 * Splits a multipart body into parts, each with its name, file name, content type and raw content.
 * A caller takes the boundary from the Content-Type header with multipart_boundary and hands it to
 * parse_multipart, which walks from one boundary line to the next. Both read header parameters
 * through the same helper.
 */
#include "tools/qbo-emulator/src/multipart.h"

#include <cstdlib>

#include "platform/text/ascii.h"
#include "platform/text/trim.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

// The value of parameter `key` in a header value such as `form-data; name="x"; filename="y"`.
std::string header_parameter(const std::string& value, const std::string& key) {
  // Keys are matched in the lower-case copy, so `key` must be lower case; values are cut from the
  // original and keep their case.
  std::string lower = ToLowerAscii(value);
  size_t pos = 0;
  while ((pos = lower.find(key + "=", pos)) != std::string::npos) {
    // Without this check, looking for "name" would stop inside "filename=".
    bool at_start = pos == 0 || lower[pos - 1] == ';' || lower[pos - 1] == ' ' || lower[pos - 1] == '\t';
    size_t start = pos + key.size() + 1;
    if (!at_start) {
      pos = start;
      continue;
    }
    if (start < value.size() && value[start] == '"') {
      size_t close = value.find('"', start + 1);
      // A quoted value may contain semicolons; with no closing quote it runs to the end.
      return value.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    }
    size_t end = value.find(';', start);
    std::string raw = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
    return raw;
  }
  return "";
}

}  // namespace

// Gives "" when the header has no boundary, which parse_multipart refuses.
std::string multipart_boundary(const std::string& content_type) {
  return header_parameter(content_type, "boundary");
}

// Succeeds only on reaching the closing boundary. Parts read before a failure stay in `*parts`, so
// use them only when this returns true.
bool parse_multipart(const std::string& body, const std::string& boundary, std::vector<MultipartPart>* parts,
                     std::string* error) {
  if (boundary.empty() || boundary.size() > 200) {
    *error = "no usable boundary";
    return false;
  }
  const std::string dash = "--" + boundary;
  size_t pos = body.find(dash);
  // Text before the first boundary is skipped, provided the boundary begins a line.
  if (pos != 0 && (pos == std::string::npos || body.compare(pos - 1, 1, "\n") != 0)) {
    *error = "the body does not start with the boundary";
    return false;
  }
  while (true) {
    // At the top of each round `pos` is at the dashes of a boundary line; two more dashes after it
    // end the body.
    pos += dash.size();
    if (body.compare(pos, 2, "--") == 0) return true;
    size_t line_end = body.find('\n', pos);
    if (line_end == std::string::npos) break;
    size_t cursor = line_end + 1;
    MultipartPart part;
    long long declared_length = -1;
    while (true) {
      size_t eol = body.find('\n', cursor);
      if (eol == std::string::npos) {
        *error = "a part's header block has no end";
        return false;
      }
      std::string line = body.substr(cursor, eol - cursor);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      cursor = eol + 1;
      if (line.empty()) break;
      size_t colon = line.find(':');
      if (colon == std::string::npos) {
        *error = "a part header without a colon";
        return false;
      }
      std::string name = ToLowerAscii(text::Trim(line.substr(0, colon)));
      std::string value = text::Trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        part.name = header_parameter(value, "name");
        part.filename = header_parameter(value, "filename");
      } else if (name == "content-type") {
        part.content_type = value;
      } else if (name == "content-length") {
        char* end = nullptr;
        declared_length = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || declared_length < 0) {
          *error = "a part's Content-Length is not a number";
          return false;
        }
      }
    }
    size_t next = body.find("\n" + dash, cursor);
    if (next == std::string::npos) {
      *error = "a part is not closed by the boundary";
      return false;
    }
    // The line break before a boundary belongs to the boundary, not the content, whether it is
    // CRLF or a bare LF.
    size_t content_end = (next > cursor && body[next - 1] == '\r') ? next - 1 : next;
    if (next < cursor) content_end = cursor;
    part.content = body.substr(cursor, content_end - cursor);
    if (declared_length >= 0) {
      // The declared length may leave out the line breaks that writers add after the content.
      std::string tail =
          part.content.substr(std::min(part.content.size(), static_cast<size_t>(declared_length)));
      // With a declared length of 5, content "hello" plus a stray newline passes and is cut to 5
      // bytes; any other extra byte, or too few, is refused.
      if (static_cast<size_t>(declared_length) > part.content.size() ||
          tail.find_first_not_of("\r\n") != std::string::npos) {
        *error = "part " + part.name + ": Content-Length " + std::to_string(declared_length) +
                 " does not match " + std::to_string(part.content.size()) + " bytes";
        return false;
      }
      part.content.resize(static_cast<size_t>(declared_length));
    }
    parts->push_back(std::move(part));
    // Steps over the newline so that `pos` is at the dashes again.
    pos = next + 1;
  }
  *error = "the closing boundary is missing";
  return false;
}

}  // namespace qbo_emulator
