// multipart/form-data bodies of attachment uploads.
#pragma once

#include <string>
#include <vector>

namespace qbo_emulator {

struct MultipartPart {
  std::string name;          // from Content-Disposition
  std::string filename;      // from Content-Disposition, may be empty
  std::string content_type;  // the part's Content-Type, may be empty
  std::string content;  // the exact bytes between the part's header block and the CRLF before the delimiter
};

// The boundary parameter of a Content-Type value (quotes removed), or "" when there is none.
std::string multipart_boundary(const std::string& content_type);

// Splits `body` by `boundary` (RFC 7578). Header lines may end in CRLF or LF. A part that states its own
// Content-Length must carry exactly that many bytes. False with a reason for a malformed body.
bool parse_multipart(const std::string& body, const std::string& boundary, std::vector<MultipartPart>* parts,
                     std::string* error);

}  // namespace qbo_emulator
