/*
 * Builds and reads the pieces of an OAuth 1.0a HMAC-SHA1 signature. A check parses the
 * Authorization header, normalizes the request's URI, joins method, URI and parameters into the
 * base string, and signs that with both secrets; the result is then compared with the signature
 * from the header. The functions share no state. Parameters travel between them decoded, and the
 * encoding is applied only while the base string is built.
 */
#include "tools/qbo-emulator/src/oauth1_signature.h"

#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>

#include "platform/text/ascii.h"
#include "platform/text/base64.h"
#include "platform/text/percent.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

bool parse_oauth_header(const std::string& header, OAuthParams* params) {
  size_t i = 0;
  while (i < header.size() && std::isspace(static_cast<unsigned char>(header[i]))) ++i;
  // Six characters are the least: the five of "OAuth" and one whitespace, so "OAuthX" is refused.
  if (header.size() < i + 6 || !EqualsIgnoreAsciiCase(header.substr(i, 5), "OAuth") ||
      !std::isspace(static_cast<unsigned char>(header[i + 5])))
    return false;
  i += 6;
  while (i < header.size()) {
    // Commas are skipped along with whitespace, so doubled or trailing commas do no harm.
    while (i < header.size() && (std::isspace(static_cast<unsigned char>(header[i])) || header[i] == ','))
      ++i;
    if (i >= header.size()) break;
    size_t eq = header.find('=', i);
    if (eq == std::string::npos) return false;
    std::string name = header.substr(i, eq - i);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    i = eq + 1;
    std::string value;
    // A quoted value runs to the next quote and may contain commas; an unquoted one stops at the
    // first comma.
    if (i < header.size() && header[i] == '"') {
      size_t close = header.find('"', i + 1);
      if (close == std::string::npos) return false;
      value = header.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = header.find(',', i);
      value = header.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? header.size() : end;
    }
    if (name.empty()) return false;
    params->emplace_back(text::PercentDecode(name), text::PercentDecode(value));
  }
  // A bare "OAuth " is refused. After a failure, `params` may still hold the pairs read before it.
  return !params->empty();
}

std::string signature_base_string(const std::string& method, const std::string& base_uri,
                                  OAuthParams params) {
  // Encoding comes before sorting because the standard orders parameters by their encoded bytes,
  // then by encoded value for equal names.
  for (auto& p : params) p = {text::PercentEncode(p.first), text::PercentEncode(p.second)};
  std::sort(params.begin(), params.end());
  std::string normalized;
  for (const auto& p : params) {
    if (!normalized.empty()) normalized += '&';
    normalized += p.first + "=" + p.second;
  }
  // The joined parameters are encoded a second time: "a=1&b=2" becomes "a%3D1%26b%3D2", and a
  // "%20" inside becomes "%2520".
  return ToUpperAscii(method) + "&" + text::PercentEncode(base_uri) + "&" + text::PercentEncode(normalized);
}

std::string hmac_sha1_signature(const std::string& base, const std::string& consumer_secret,
                                const std::string& token_secret) {
  // The "&" stays even when the token secret is empty.
  std::string key = text::PercentEncode(consumer_secret) + "&" + text::PercentEncode(token_secret);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(base.data()), base.size(), digest, &length);
  return text::EncodeBase64(std::string(reinterpret_cast<char*>(digest), length));
}

std::string normalized_base_uri(const std::string& scheme, const std::string& host_header,
                                const std::string& path) {
  std::string host = ToLowerAscii(host_header);
  std::string s = ToLowerAscii(scheme);
  size_t colon = host.rfind(':');
  // A "]" after the last colon means the colon is inside an IPv6 address: "[::1]" has no port,
  // "[::1]:443" has one.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    std::string port = host.substr(colon + 1);
    if ((s == "http" && port == "80") || (s == "https" && port == "443")) host.erase(colon);
  }
  return s + "://" + host + path;
}

}  // namespace qbo_emulator
