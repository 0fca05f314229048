// Answers compressed for the clients that ask: JSON and XML answers over 1 KB, gzip or deflate by the
// request's Accept-Encoding.
#pragma once

#include <httplib.h>

#include <string>

namespace qbo_emulator {

enum class Encoding { kIdentity, kGzip, kDeflate };

// The content coding an Accept-Encoding value asks for (RFC 9110 12.5.3): of gzip (or x-gzip), deflate and
// identity, the one with the highest q-value, a coding not named taking the q of "*" when that is named.
// identity not named is acceptable below every named coding, unless "*;q=0" refuses it; a tie goes to gzip,
// then deflate. An empty value, or one refusing everything, is answered in identity.
Encoding choose_encoding(const std::string& accept_encoding);

// "gzip", "deflate" or "identity".
const char* encoding_name(Encoding encoding);

// `body` compressed with zlib: a gzip member, or a zlib stream for "deflate" (RFC 9110 8.4.1.2). False
// when zlib fails.
bool compress_body(const std::string& body, Encoding encoding, std::string* out);

// Compresses `res` in place when it is a JSON or XML answer (by its Content-Type) of more than 1024 bytes,
// not a file download (`path` under /_files/), and `accept_encoding` asks for gzip or deflate; it then
// carries Content-Encoding and Vary: Accept-Encoding. Any other answer stays as it is. Returns the
// encoding the body now has.
Encoding compress_answer(const std::string& accept_encoding, const std::string& path, httplib::Response& res);

}  // namespace qbo_emulator
