/*
 * Signs an HTTP request with OAuth 1.0 and HMAC-SHA1, and puts the signature in its Authorization
 * header. Sign draws a nonce, reads the clock and passes both to SignWith, so that fixed values
 * there give a repeatable signature. SignWith gathers the protocol parameters, has BaseString
 * normalise them with the method and URL, and keys the HMAC with the consumer and token secrets.
 * The request is changed only in the last step, so a failure leaves it as it was.
 */
#include "qbo/oauth1_signer.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/text/ascii.h"
#include "platform/text/base64.h"
#include "qbo/environment.h"
#include "qbo/oauth2_wrapper.h"

namespace {

// RFC 3986 percent-encoding of section 3.6: everything but the unreserved characters, upper-case hex.
std::string Encode(const std::string& text) {
  return OAuth2Wrapper::urlEncode(text);
}

// A form value decoded: "+" is a space, then "%XX" escapes. Nothing when libcurl cannot decode it.
std::optional<std::string> DecodeFormValue(std::string text) {
  // Must come before the unescaping, or a plus sign written as %2B would turn into a space too:
  // "a+b%2Bc" means "a b+c".
  std::replace(text.begin(), text.end(), '+', ' ');
  // libcurl takes the length as an int.
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
  if (decoded == nullptr) return std::nullopt;
  // Built from the returned length, since a decoded %00 would cut a C string short.
  std::string out(decoded, static_cast<size_t>(length));
  curl_free(decoded);
  return out;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Owns a string that libcurl allocated, which has to go back through curl_free; early returns in
// Part therefore leak nothing.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// One part of a parsed URL; "" when the URL has none.
std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  CurlText value;
  if (curl_url_get(url, part, &value.text, flags) != CURLUE_OK || value.text == nullptr) return "";
  return value.text;
}

}  // namespace

OAuth1Signer::OAuth1Signer(std::string signatureMethod, std::string consumerKey, SecretString consumerSecret,
                           core::Clock& clock)
    : clock_(clock),
      signatureMethod_(std::move(signatureMethod)),
      consumerKey_(std::move(consumerKey)),
      consumerSecret_(std::move(consumerSecret)) {}

// Builds the text to sign, method&URL&parameters, each of the three percent-encoded. Client and
// server must arrive at identical bytes, hence the lower-cased scheme and host, the dropped
// default port and the fixed parameter order. Answers nothing for a URL that does not parse, is
// not http or https, or holds an undecodable query.
std::optional<std::string> OAuth1Signer::BaseString(const std::string& method, const std::string& url,
                                                    const Parameters& protocolParameters) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string scheme = ToLowerAscii(Part(parsed.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string authority = ToLowerAscii(Part(parsed.get(), CURLUPART_HOST));
  if (authority.empty()) return std::nullopt;
  std::string port = Part(parsed.get(), CURLUPART_PORT);
  if (!port.empty() && !(scheme == "http" && port == "80") && !(scheme == "https" && port == "443"))
    authority += ":" + port;
  std::string path = Part(parsed.get(), CURLUPART_PATH);
  if (path.empty()) path = "/";

  // Every parameter percent-encoded, then sorted by name and value (section 3.4.1.3.2).
  std::vector<std::pair<std::string, std::string>> encoded;
  for (const auto& [name, value] : protocolParameters) encoded.emplace_back(Encode(name), Encode(value));
  std::string query = Part(parsed.get(), CURLUPART_QUERY);
  size_t start = 0;
  // Walks the pieces between ampersands: "a=1&&b" yields a with "1", skips the empty piece, and
  // yields b with an empty value.
  while (start <= query.size() && !query.empty()) {
    size_t end = query.find('&', start);
    std::string piece = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::optional<std::string> name = DecodeFormValue(piece.substr(0, eq));
      std::optional<std::string> value =
          DecodeFormValue(eq == std::string::npos ? std::string() : piece.substr(eq + 1));
      if (!name || !value) return std::nullopt;
      // Decoded and encoded again so that different spellings of one value, such as "+" and "%20",
      // sign alike.
      encoded.emplace_back(Encode(*name), Encode(*value));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Sorting has to follow the encoding, because the order is defined on encoded bytes; equal names
  // are ordered by value, so a=2&a=1 becomes a=1&a=2.
  std::sort(encoded.begin(), encoded.end());
  std::string normalized;
  for (const auto& [name, value] : encoded) {
    if (!normalized.empty()) normalized += '&';
    normalized += name + "=" + value;
  }
  // Parameter values end up encoded twice: a space is %20 in the normalised list and %2520 here.
  return ToUpperAscii(method) + "&" + Encode(scheme + "://" + authority + path) + "&" + Encode(normalized);
}

bool OAuth1Signer::Sign(http::Request* request) const {
  unsigned char random[16];
  if (RAND_bytes(random, sizeof random) != 1) return false;
  static const char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (unsigned char byte : random) {
    // High half first, so 16 random bytes give 32 hex digits.
    nonce += kHex[byte >> 4];
    nonce += kHex[byte & 15];
  }
  return SignWith(request, nonce, static_cast<int64_t>(clock_.Now()));
}

bool OAuth1Signer::SignWith(http::Request* request, const std::string& nonce, int64_t timestamp) const {
  // Only HMAC-SHA1 is implemented; another method fails here instead of being announced in the
  // header with a signature that does not match it.
  if (request == nullptr || signatureMethod_ != "HMAC-SHA1") return false;
  Parameters protocol = {{"oauth_consumer_key", consumerKey_},
                         {"oauth_nonce", nonce},
                         {"oauth_signature_method", signatureMethod_},
                         {"oauth_timestamp", std::to_string(timestamp)}};
  if (!token_.empty()) protocol.emplace_back("oauth_token", token_.value());
  // Before an access token exists, the callback goes with the request that has no token yet, and
  // the verifier with the one that exchanges a token.
  if (!hasAccessToken_) {
    if (token_.empty() && !callback_.empty()) protocol.emplace_back("oauth_callback", callback_);
    if (!token_.empty() && !verifier_.empty()) protocol.emplace_back("oauth_verifier", verifier_.value());
  }
  if (!version_.empty()) protocol.emplace_back("oauth_version", version_);

  std::optional<std::string> base = BaseString(request->method, request->url, protocol);
  if (!base) return false;
  // The ampersand stays even while the token secret is empty. Encoding each secret keeps an
  // ampersand inside one from being read as the separator.
  SecretString key = Encode(consumerSecret_.value()) + "&" + Encode(tokenSecret_.value());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.value().data(), static_cast<int>(key.value().size()),
           reinterpret_cast<const unsigned char*>(base->data()), base->size(), digest, &length) == nullptr)
    return false;
  // Added only after the base string is made, since the signature cannot cover itself.
  protocol.emplace_back("oauth_signature", text::EncodeBase64(digest, length));
  // Affects only the header's order; BaseString has sorted its own list.
  std::sort(protocol.begin(), protocol.end());

  std::string header = "OAuth ";
  for (size_t i = 0; i < protocol.size(); ++i) {
    if (i > 0) header += ", ";
    header += Encode(protocol[i].first) + "=\"" + Encode(protocol[i].second) + "\"";
  }
  http::HeaderList& headers = request->headers;
  // Drops an earlier Authorization header, whatever its letter case, so that signing a request
  // again replaces the old signature instead of sending two.
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [](const auto& h) { return ToLowerAscii(h.first) == "authorization"; }),
                headers.end());
  headers.emplace_back("Authorization", header);
  return true;
}
