// The authentication object of a web sign-in: what the sign-in asks for (provider, endpoints, client
// credentials, scope, extra parameters) and, once the window controller has finished, what it obtained.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace signbird {

struct OAuth2Authentication {
  OAuth2Authentication(std::string providerName, std::string tokenEndpoint, std::string redirectTo,
                       std::string clientIdentifier, std::string clientSecretText)
      : serviceProvider(std::move(providerName)),
        tokenURL(std::move(tokenEndpoint)),
        redirectURI(std::move(redirectTo)),
        clientID(std::move(clientIdentifier)),
        clientSecret(std::move(clientSecretText)) {}
  ~OAuth2Authentication();
  OAuth2Authentication(const OAuth2Authentication&) = delete;
  OAuth2Authentication& operator=(const OAuth2Authentication&) = delete;

  void setScope(const std::string& value) { scope = value; }
  // Sent with the authorization request and with the token request.
  void setAdditionalTokenRequestParameters(const std::map<std::string, std::string>& values) {
    additionalParameters = values;
  }

  // Inputs.
  std::string serviceProvider;
  std::string tokenURL;
  std::string redirectURI;
  std::string clientID;
  std::string clientSecret;
  std::string scope;
  std::map<std::string, std::string> additionalParameters;

  // Result.
  std::string accessToken;
  std::string refreshToken;
  int64_t expiresIn = 0;  // seconds
  std::string code;
  std::string errorText;
  // The query parameters of the redirect (among them "code", "state" and "realmId").
  std::map<std::string, std::string> parameters;
  int64_t expirationDate = 0;  // seconds since 1970-01-01 00:00 UTC; 0 when unknown
};

}  // namespace signbird
