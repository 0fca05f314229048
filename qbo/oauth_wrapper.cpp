/*
 * Turns stored legacy credentials into a signer and lets it sign; setupMAuthForMigration has to
 * follow the setters, as the signer works on copies taken at that moment.
 */
#include "qbo/oauth_wrapper.h"

#include "platform/bundle/settings.h"
#include "platform/http/types.h"
#include "qbo/oauth1_signer.h"

OAuthWrapper::OAuthWrapper(const core::Environment& environment) : env_(environment) {
  std::string& callback = session_.CallBackURL;
  callback = env_.settings->Get("redirectPageURL");
  if (callback.compare(0, 8, "https://") == 0) callback.replace(0, 8, "http://");
}

// Defined here, where OAuth1Signer is complete: unique_ptr cannot delete a type that is only
// declared.
OAuthWrapper::~OAuthWrapper() = default;

std::vector<const SecretString*> OAuthWrapper::Secrets() const {
  return {&tokens_.AccessTokenKey,     &tokens_.AccessTokenSecret, &tokens_.RequestTokenKey,
          &tokens_.RequestTokenSecret, &tokens_.OAuthVerifier,     &consumer_.consumerKeySecret,
          &consumer_.appToken};
}

void OAuthWrapper::setupMAuthForMigration() {
  auto signer = std::make_unique<OAuth1Signer>("HMAC-SHA1", consumer_.consumerKey,
                                               consumer_.consumerKeySecret, *env_.clock);
  signer->setToken(tokens_.AccessTokenKey, tokens_.AccessTokenSecret);
  signer->setVerifier(tokens_.OAuthVerifier);
  signer->setCallback(session_.CallBackURL);
  signer->setVersion("1.0");
  signer->setDisplayName("Signbird");
  signer->setHasAccessToken(true);
  m_auth = std::move(signer);
}

bool OAuthWrapper::authRequest(http::Request* request) const {
  return m_auth != nullptr && m_auth->Sign(request);
}
