/*
 * Assembles the upload body in one string, metadata part first and file part second, escaping only
 * the file name. Nothing here searches the content for the boundary, so the caller must choose one
 * that occurs in neither part.
 */
#include "qbo/multipart_body.h"

namespace {

std::string HeaderFileName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string MultipartBody(const std::string& boundary, const std::string& metadata,
                          const std::string& fileName, const std::string& mediaType,
                          const std::string& fileBytes) {
  std::string body;
  // One allocation for the whole body: the boundary is written three times, and the spare room
  // covers the fixed header text.
  body.reserve(metadata.size() + fileBytes.size() + fileName.size() + 4 * boundary.size() + 256);
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file_metadata_01\"\r\n";
  body += "Content-Type: application/json\r\n\r\n";
  body += metadata;
  body += "\r\n";
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file_content_01\"; filename=\"" + HeaderFileName(fileName) +
          "\"\r\n";
  body += "Content-Type: " + mediaType + "\r\n\r\n";
  body += fileBytes;
  body += "\r\n";
  // The two trailing hyphens mark the end of the last part.
  body += "--" + boundary + "--\r\n";
  return body;
}
