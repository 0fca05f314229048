// The legacy OAuth 1.0a client: the credentials of a session saved in the older format and the signer that
// signs a request with them. Its one use is the migration of such a session to OAuth 2.0: made, filled, set
// up once with setupMAuthForMigration, asked once to sign the migration request, then dropped. Called on
// FileMaker's calling thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/types.h"
#include "qbo/environment.h"
#include "qbo/oauth1_signer.h"
#include "qbo/secret_string.h"

class OAuthWrapper {
 public:
  // `init`: the initial values below; the callback is the redirect page with "http://" for its scheme.
  // `environment` must outlive the object.
  explicit OAuthWrapper(const core::Environment& environment);
  OAuthWrapper(const OAuthWrapper&) = delete;
  OAuthWrapper& operator=(const OAuthWrapper&) = delete;

  // Plain storage, read and written directly.
  SecretString AccessTokenKey;
  SecretString AccessTokenSecret;
  SecretString RequestTokenKey;
  SecretString RequestTokenSecret;
  std::string OAuthLink;
  std::string CompanyId;
  std::string CallBackURL;
  SecretString OAuthVerifier;
  std::string DataSource = "QBO";
  bool requestSucceeded = false;
  std::string URLEncodedCallback;
  bool isDebugSession = false;
  int32_t countedEntities = 0;
  bool connected = false;
  std::string responseData;
  std::string consumerKey;
  SecretString consumerKeySecret;
  SecretString appToken;
  std::string errMsg = "Success";
  std::string errSrc;
  std::string errType;
  int32_t errCode = 0;
  std::string MINORVERSION = "30";

  void setAppToken(const std::string& v) { appToken = v; }
  void setConsumerKey(const std::string& v) { consumerKey = v; }
  void setConsumerKeySecret(const std::string& v) { consumerKeySecret = v; }

  // Makes a new HMAC-SHA1 signer from the consumer key and secret, the access token and its secret, the
  // verifier and the callback, marked as holding an access token; it replaces (and frees) any earlier one.
  void setupMAuthForMigration();
  // Signs `request` in place with the signer of setupMAuthForMigration, at the environment's present time.
  // False, and the request unchanged, when there is no signer yet or the request cannot be signed.
  bool authRequest(http::Request* request) const;

  // The prepared signer, or null before setupMAuthForMigration. Owned by this object.
  const OAuth1Signer* mAuth() const { return m_auth.get(); }

 private:
  const core::Environment& env_;
  std::unique_ptr<OAuth1Signer> m_auth;
};
