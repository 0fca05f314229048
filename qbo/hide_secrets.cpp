// Texts that came from a server, made safe for the log and the error record: a server that echoes the
// request back would otherwise put the session's credentials there.
#include <algorithm>
#include <vector>

#include "platform/text/replace.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"

namespace {

// Shorter values would hide ordinary words; real tokens and secrets are far longer.
constexpr size_t kShortestSecret = 6;

void Hide(std::string& text, const std::string& secret) {
  if (secret.size() >= kShortestSecret) text::ReplaceEvery(text, secret, "HIDDEN");
}

// "/" as JSON may write it.
std::string JsonEscapedSlashes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string OAuth2Wrapper::HideSecrets(const std::string& text) const {
  return HideSecrets(text, {});
}

std::string OAuth2Wrapper::HideSecrets(const std::string& text,
                                       const std::vector<const SecretString*>& more) const {
  std::vector<std::string> secrets = {tokens_.accessTokenKey.value(), tokens_.refreshToken.value(),
                                      credentials_.clientSecret.value(), credentials_.clientSecretDev.value(),
                                      credentials_.oauth2ClientSecret.value()};
  for (const SecretString* secret : more) secrets.push_back(secret->value());
  for (const std::string& id :
       {credentials_.clientID, credentials_.clientIDDev, credentials_.oauth2ClientID}) {
    for (const SecretString* secret :
         {&credentials_.clientSecret, &credentials_.clientSecretDev, &credentials_.oauth2ClientSecret}) {
      if (!id.empty() && !secret->empty()) secrets.push_back(Base64Encode(id + ":" + secret->value()));
    }
  }
  const size_t plain = secrets.size();
  for (size_t i = 0; i < plain; ++i) {
    secrets.push_back(urlEncode(secrets[i]));
    secrets.push_back(JsonEscapedSlashes(secrets[i]));
  }
  // Longest first, so that a secret holding another is hidden whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out = RedactTokens(text);
  for (const std::string& secret : secrets) Hide(out, secret);
  for (std::string& secret : secrets) std::fill(secret.begin(), secret.end(), '\0');
  return out;
}
