#include "platform/text/percent.h"

#include <curl/curl.h>

#include <climits>
#include <memory>
#include <new>

namespace text {
namespace {

// The most bytes libcurl's escaping takes at once (its length is an int). Encoding works byte by byte and
// decoding on whole "%XX" triples, so pieces are cut where neither can straddle them.
constexpr size_t kPiece = 1 << 20;

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

}  // namespace

std::string PercentEncode(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    const size_t piece = bytes.size() - at < kPiece ? bytes.size() - at : kPiece;
    CurlText escaped(curl_easy_escape(nullptr, bytes.data() + at, static_cast<int>(piece)));
    if (!escaped) throw std::bad_alloc();
    out += escaped.get();
  }
  return out;
}

std::string PercentDecode(const std::string& encoded) {
  std::string out;
  out.reserve(encoded.size());
  size_t at = 0;
  while (at < encoded.size()) {
    size_t piece = encoded.size() - at < kPiece ? encoded.size() - at : kPiece;
    // Never cut inside a "%XX": move the cut before a "%" in the last two bytes of the piece.
    if (at + piece < encoded.size()) {
      if (encoded[at + piece - 1] == '%')
        piece -= 1;
      else if (encoded[at + piece - 2] == '%')
        piece -= 2;
    }
    int length = 0;
    CurlText decoded(curl_easy_unescape(nullptr, encoded.data() + at, static_cast<int>(piece), &length));
    if (!decoded) throw std::bad_alloc();
    out.append(decoded.get(), static_cast<size_t>(length));
    at += piece;
  }
  return out;
}

}  // namespace text
