// The legacy OAuth 1.0a client: the credentials of a session saved in the older format and the signer that
// signs a request with them. Its one use is the migration of such a session to OAuth 2.0: made, filled, set
// up once with setupMAuthForMigration, asked once to sign the migration request, then dropped. Called on
// FileMaker's calling thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qbo/client_state.h"
#include "qbo/environment.h"
#include "qbo/secret_string.h"

namespace http {
struct Request;
}
class OAuth1Signer;

// The OAuth 1.0a tokens of a legacy session.
struct LegacyTokens {
  SecretString AccessTokenKey;
  SecretString AccessTokenSecret;
  SecretString RequestTokenKey;
  SecretString RequestTokenSecret;
  SecretString OAuthVerifier;
};

// The company, environment and pages of a legacy session.
struct LegacySession {
  std::string CompanyId;
  bool isDebugSession = false;
  std::string OAuthLink;
  std::string CallBackURL;
  std::string URLEncodedCallback;
  std::string DataSource = "QBO";
  std::string MINORVERSION = "30";
};

// The OAuth 1.0a consumer (the application) that signs.
struct LegacyConsumer {
  std::string consumerKey;
  SecretString consumerKeySecret;
  SecretString appToken;
};

struct LegacyResults {
  bool connected = false;
  bool requestSucceeded = false;
  int32_t countedEntities = 0;
  std::string responseData;
};

class OAuthWrapper {
 public:
  // `init`: the initial values of the state; the callback is the redirect page with "http://" for its
  // scheme. `environment` must outlive the object.
  explicit OAuthWrapper(const core::Environment& environment);
  ~OAuthWrapper();
  OAuthWrapper(const OAuthWrapper&) = delete;
  OAuthWrapper& operator=(const OAuthWrapper&) = delete;

  const LegacyTokens& tokens() const { return tokens_; }
  const LegacySession& session() const { return session_; }
  const LegacyConsumer& consumer() const { return consumer_; }
  const LegacyResults& results() const { return results_; }
  const ClientError& error() const { return error_; }

  void setTokens(const LegacyTokens& tokens) { tokens_ = tokens; }
  void setSession(const LegacySession& session) { session_ = session; }
  void setAppToken(const std::string& v) { consumer_.appToken = v; }
  void setConsumerKey(const std::string& v) { consumer_.consumerKey = v; }
  void setConsumerKeySecret(const std::string& v) { consumer_.consumerKeySecret = v; }

  // Every secret the object holds (the tokens, the consumer secret and the app token), for hiding them in
  // a text from a server. The pointers live as long as the object and its state is not set again.
  std::vector<const SecretString*> Secrets() const;

  // Makes a new HMAC-SHA1 signer from the consumer key and secret, the access token and its secret, the
  // verifier and the callback, marked as holding an access token; it replaces (and frees) any earlier one.
  void setupMAuthForMigration();
  // Signs `request` in place with the signer of setupMAuthForMigration, at the environment's present time.
  // False, and the request unchanged, when there is no signer yet or the request cannot be signed.
  bool authRequest(http::Request* request) const;

  // The prepared signer, or null before setupMAuthForMigration. Owned by this object.
  const OAuth1Signer* mAuth() const { return m_auth.get(); }

 private:
  LegacyTokens tokens_;
  LegacySession session_;
  LegacyConsumer consumer_;
  LegacyResults results_;
  ClientError error_{"Success", "", "", 0};

  const core::Environment& env_;
  std::unique_ptr<OAuth1Signer> m_auth;
};
