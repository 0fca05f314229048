#include "qbo/oauth_wrapper.h"

#include "platform/bundle/settings.h"

OAuthWrapper::OAuthWrapper(const core::Environment& environment) : env_(environment) {
  CallBackURL = env_.settings->Get("redirectPageURL");
  if (CallBackURL.compare(0, 8, "https://") == 0) CallBackURL.replace(0, 8, "http://");
}

void OAuthWrapper::setupMAuthForMigration() {
  auto signer = std::make_unique<OAuth1Signer>("HMAC-SHA1", consumerKey, consumerKeySecret);
  signer->setToken(AccessTokenKey, AccessTokenSecret);
  signer->setVerifier(OAuthVerifier);
  signer->setCallback(CallBackURL);
  signer->setVersion("1.0");
  signer->setDisplayName("Signbird");
  signer->setHasAccessToken(true);
  m_auth = std::move(signer);
}

bool OAuthWrapper::authRequest(http::Request* request) const {
  return m_auth != nullptr && m_auth->Sign(request, static_cast<int64_t>(env_.clock->Now()));
}
