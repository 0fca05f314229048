// Answers as a server that compresses sends them: gzip and deflate bodies made with zlib, whole HTTP/1.1
// answers around them, and the recorded answers of the service the tests send.
#pragma once

#include <cstddef>
#include <string>

namespace http_test {

enum class Encoding { Identity, Gzip, Deflate };

// The Content-Encoding name: "gzip", "deflate", or "" for Identity.
std::string EncodingName(Encoding encoding);
// `bytes` as a gzip stream (RFC 1952) or, for Deflate, a zlib stream (RFC 1950), as HTTP's "deflate" is.
std::string Encode(const std::string& bytes, Encoding encoding);
// A gzip stream of `count` zero bytes, made without holding them.
std::string GzipOfZeros(size_t count);
// "HTTP/1.1 <status>" with Content-Type, Content-Encoding (unless Identity) and Content-Length, then `body`
// encoded.
std::string EncodedAnswer(int status, const std::string& contentType, const std::string& body,
                          Encoding encoding);

// A recorded answer of the service, by file name (tests/emulator/samples), or the 1,000-customer page
// ("customer_page_1000.json", bench/document/data).
std::string Sample(const std::string& name);

// Peak resident memory of this process: ResetPeakMemory() starts a new peak at the present size (false where
// the system cannot), PeakMemoryGrowth() answers how far the peak rose above the size at that reset.
bool ResetPeakMemory();
size_t PeakMemoryGrowth();

}  // namespace http_test
