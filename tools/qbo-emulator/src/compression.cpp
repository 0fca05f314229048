#include "tools/qbo-emulator/src/compression.h"

#include <zlib.h>

#include <cstdlib>
#include <map>

#include "platform/text/ascii.h"

namespace qbo_emulator {

namespace {

constexpr size_t kSmallestCompressed = 1024;
// zlib's fast matcher at its widest search: a page of 1,000 customers (1.2 MB) in half the instructions and
// about 40% of the time of the default level 6, a tenth larger (70 KB against 63 KB; level 1 writes 80 KB,
// level 2 72 KB in the same time).
constexpr int kLevel = 3;

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The q-values of the codings an Accept-Encoding value names, by lower-case name. A q that is not a number
// from 0 to 1 refuses its coding.
std::map<std::string, double> q_values(const std::string& header) {
  std::map<std::string, double> named;
  size_t start = 0;
  while (start <= header.size()) {
    size_t comma = header.find(',', start);
    std::string item = header.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? header.size() + 1 : comma + 1;
    size_t semicolon = item.find(';');
    std::string name = ToLowerAscii(trimmed(item.substr(0, semicolon)));
    if (name.empty()) continue;
    double q = 1;
    if (semicolon != std::string::npos) {
      std::string parameter = trimmed(item.substr(semicolon + 1));
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
        char* end = nullptr;
        std::string value = parameter.substr(2);
        q = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0' || q < 0 || q > 1) q = 0;
      }
    }
    if (name == "x-gzip") name = "gzip";
    named[name] = q;
  }
  return named;
}

bool is_compressible_type(const std::string& content_type) {
  std::string type = ToLowerAscii(content_type);
  return type.rfind("application/json", 0) == 0 || type.rfind("application/xml", 0) == 0 ||
         type.rfind("text/xml", 0) == 0;
}

}  // namespace

Encoding choose_encoding(const std::string& accept_encoding) {
  std::map<std::string, double> named = q_values(accept_encoding);
  if (named.empty()) return Encoding::kIdentity;
  auto q_of = [&named](const char* coding, double otherwise) {
    auto it = named.find(coding);
    if (it != named.end()) return it->second;
    auto any = named.find("*");
    return any != named.end() ? any->second : otherwise;
  };
  double gzip = q_of("gzip", 0), deflate = q_of("deflate", 0);
  // identity, not named, is acceptable, but below any coding that is.
  double identity =
      named.count("identity") ? named["identity"] : (named.count("*") && named["*"] == 0 ? 0 : 1e-9);
  if (gzip > 0 && gzip >= deflate && gzip >= identity) return Encoding::kGzip;
  if (deflate > 0 && deflate >= identity) return Encoding::kDeflate;
  return Encoding::kIdentity;
}

const char* encoding_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::kGzip:
      return "gzip";
    case Encoding::kDeflate:
      return "deflate";
    case Encoding::kIdentity:
      break;
  }
  return "identity";
}

bool compress_body(const std::string& body, Encoding encoding, std::string* out) {
  z_stream stream{};
  int window = encoding == Encoding::kGzip ? 15 + 16 : 15;
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->clear();
  out->reserve(body.size() / 8 + 64);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  // Written through a small buffer: a buffer of deflateBound's size would be as large as the body.
  Bytef chunk[16384];
  int result;
  do {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = deflate(&stream, Z_FINISH);
    out->append(reinterpret_cast<const char*>(chunk), sizeof chunk - stream.avail_out);
  } while (result == Z_OK);
  deflateEnd(&stream);
  return result == Z_STREAM_END;
}

Encoding compress_answer(const std::string& accept_encoding, const std::string& path,
                         httplib::Response& res) {
  if (res.body.size() <= kSmallestCompressed || path.rfind("/_files/", 0) == 0 ||
      !is_compressible_type(res.get_header_value("Content-Type")) || res.has_header("Content-Encoding") ||
      res.body.size() > 0xFFFFFFFFu)
    return Encoding::kIdentity;
  Encoding encoding = choose_encoding(accept_encoding);
  std::string compressed;
  if (encoding == Encoding::kIdentity || !compress_body(res.body, encoding, &compressed))
    return Encoding::kIdentity;
  res.body.swap(compressed);
  res.set_header("Content-Encoding", encoding_name(encoding));
  res.set_header("Vary", "Accept-Encoding");
  return encoding;
}

}  // namespace qbo_emulator
