// The OpenID discovery lookups: the authorization and token endpoints of the current environment, fetched
// afresh on every call.
#include "document/zeva_json.h"
#include "platform/bundle/settings.h"
#include "qbo/client_errors.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"

namespace {

// The discovery document's text; empty when no answer came.
std::string FetchDiscovery(const core::Environment& environment, bool sandbox) {
  http::Request request;
  request.method = "GET";
  request.url = environment.settings->Get(sandbox ? "sandboxDiscoveryURL" : "discoveryURL");
  http::Outcome outcome = BlockingExchange(environment, request);
  if (outcome.error || !outcome.response) return "";
  return BodyText(*outcome.response);
}

}  // namespace

std::string OAuth2Wrapper::getOAuth2AuthURIFromDiscovery() {
  std::string text = FetchDiscovery(env_, endpoints_.isDebugSession);
  if (text.empty()) return "";
  ZEVAJson reader;
  std::string endpoint = reader.GetDiscoveryElement(text, "authorization_endpoint");
  if (endpoint == "!!ERROR!!") SetErr(client_errors::kNoAuthorizationEndpoint);
  return endpoint;
}

std::string OAuth2Wrapper::getOAuth2TokenURIFromDiscovery() {
  std::string text = FetchDiscovery(env_, endpoints_.isDebugSession);
  if (text.empty()) return "";
  ZEVAJson reader;
  std::string endpoint = reader.GetDiscoveryElement(text, "token_endpoint");
  if (endpoint == "!!ERROR!!") SetErr(client_errors::kNoTokenEndpoint);
  return endpoint;
}
