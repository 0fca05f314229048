// An OAuth 1.0a request signer (RFC 5849) with the signature method HMAC-SHA1: it adds the Authorization
// header that signs a request for a consumer and, when it holds one, an access token. The request body never
// enters the signature: the requests it signs carry JSON, not form data. Any thread, one call at a time
// (and the clock's rules).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/types.h"
#include "qbo/secret_string.h"

namespace core {
class Clock;
}

class OAuth1Signer {
 public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  // Only "HMAC-SHA1" can sign; a signer made with another method adds nothing and answers false. `clock`
  // (the environment's, qbo/environment.h) gives the timestamp of each signature and must outlive the signer.
  OAuth1Signer(std::string signatureMethod, std::string consumerKey, SecretString consumerSecret,
               core::Clock& clock);

  void setToken(SecretString token, SecretString tokenSecret) {
    token_ = std::move(token);
    tokenSecret_ = std::move(tokenSecret);
  }
  void setVerifier(SecretString verifier) { verifier_ = std::move(verifier); }
  void setCallback(std::string callback) { callback_ = std::move(callback); }
  void setVersion(std::string version) { version_ = std::move(version); }
  void setDisplayName(std::string name) { displayName_ = std::move(name); }
  // Holding an access token, the signer signs resource requests: the callback and the verifier, which
  // belong to the sign-in steps, are left out of the header.
  void setHasAccessToken(bool has) { hasAccessToken_ = has; }

  const std::string& consumerKey() const { return consumerKey_; }
  const std::string& displayName() const { return displayName_; }

  // Replaces any Authorization header of `request` by the signed one, with a fresh random nonce and the
  // present time of the signer's clock in whole seconds. False, and the request unchanged, when it cannot be
  // signed (its URL is not an absolute http or https URL, the method is not HMAC-SHA1, or no random bytes
  // could be had).
  bool Sign(http::Request* request) const;
  // The same with a given nonce and timestamp (seconds since 1970), so that a signature can be recomputed.
  bool SignWith(http::Request* request, const std::string& nonce, int64_t timestamp) const;

  // The signature base string of section 3.4.1: the method in upper case, the base string URI of `url`
  // (scheme and host in lower case, default port dropped, no query or fragment) and the normalised
  // parameters (the query's, decoded as a form, and `protocolParameters`). Nothing when `url` is not an
  // absolute http or https URL.
  static std::optional<std::string> BaseString(const std::string& method, const std::string& url,
                                               const Parameters& protocolParameters);

 private:
  core::Clock& clock_;
  std::string signatureMethod_;
  std::string consumerKey_;
  SecretString consumerSecret_;
  SecretString token_;
  SecretString tokenSecret_;
  SecretString verifier_;
  std::string callback_;
  std::string version_ = "1.0";
  std::string displayName_;
  bool hasAccessToken_ = false;
};
