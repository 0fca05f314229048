// Intuit's OAuth side: token endpoint, OpenID discovery, authorization page, credentials lookup, redirect
// page, revocation and the OAuth 1.0a-to-2.0 migration.
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/base64.h"
#include "platform/text/percent.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/oauth1_signature.h"
#include "tools/qbo-emulator/src/state.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: "+" is a space.
Form parse_form(const std::string& body) {
  // Splits at "&" and "=" before decoding, so that an encoded "%26" or "%3D" stays part of its
  // name or value. Pairs keep their order and duplicates are kept.
  Form form;
  size_t start = 0;
  while (start < body.size()) {
    size_t amp = body.find('&', start);
    std::string pair = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    start = amp == std::string::npos ? body.size() : amp + 1;
    // Skips the gaps left by doubled or leading separators, as in "a=1&&b=2".
    if (pair.empty()) continue;
    // This must precede the percent-decoding, or an encoded plus would turn into a space too:
    // "a+b%2Bc" has to become "a b+c".
    for (char& c : pair) {
      if (c == '+') c = ' ';
    }
    // Only the first "=" separates, so "k=a=b" gives the value "a=b". A pair without "=" becomes a
    // name with an empty value.
    size_t eq = pair.find('=');
    form.emplace_back(text::PercentDecode(pair.substr(0, eq)),
                      eq == std::string::npos ? "" : text::PercentDecode(pair.substr(eq + 1)));
  }
  return form;
}

// The first pair of that name wins. An absent name and an empty value look the same to the caller.
std::string form_value(const Form& form, const std::string& name) {
  for (const auto& p : form) {
    if (p.first == name) return p.second;
  }
  return "";
}

// `error` goes into the JSON unescaped, so it has to be a plain code such as invalid_grant.
void json_error(httplib::Response& res, int status, const std::string& error) {
  res.status = status;
  res.set_content("{\"error\":\"" + error + "\"}", "application/json");
}

// The environment whose client these credentials are, or "" when they match neither.
std::string client_environment(const EmulatorConfig& config, const std::string& id,
                               const std::string& secret) {
  // The test for an empty id keeps a request without credentials from matching an environment
  // whose client is not configured. Production is tried first, so credentials shared by both
  // environments count as production.
  if (!id.empty() && id == config.production.client_id && secret == config.production.client_secret)
    return "production";
  if (!id.empty() && id == config.sandbox.client_id && secret == config.sandbox.client_secret)
    return "sandbox";
  return "";
}

// Client credentials from "Authorization: Basic …" or, failing that, from the form.
void client_credentials(const httplib::Request& req, const Form& form, std::string* id, std::string* secret) {
  // Only the scheme is compared in lower case; the Base64 text is cut from the original header,
  // since its case carries data. Six is the length of "basic ". When the text does not decode, the
  // form is used instead.
  std::string authorization = req.get_header_value("Authorization");
  std::optional<std::string> decoded;
  if (starts_with(ToLowerAscii(authorization), "basic ") &&
      (decoded = text::DecodeBase64(authorization.substr(6)))) {
    // Splitting at the first colon lets the secret contain colons: "abc:d:e" gives the id "abc"
    // and the secret "d:e". Without a colon the whole text is the id.
    size_t colon = decoded->find(':');
    *id = decoded->substr(0, colon);
    *secret = colon == std::string::npos ? "" : decoded->substr(colon + 1);
    return;
  }
  *id = form_value(form, "client_id");
  *secret = form_value(form, "client_secret");
}

// The id token is left out when empty. The realm is added only on request: a client coming from
// the authorization page already got realmId in the redirect, while one that migrates has had no
// redirect.
std::string token_json(const TokenSet& set, const std::string& id_token, bool with_realm) {
  std::string out = "{";
  if (!id_token.empty()) out += "\"id_token\":" + quote_json(id_token) + ",";
  out += "\"token_type\":\"bearer\",\"expires_in\":" + std::to_string(set.expires_in) +
         ",\"refresh_token\":" + quote_json(set.refresh_token) +
         ",\"x_refresh_token_expires_in\":" + std::to_string(set.refresh_expires_in) +
         ",\"access_token\":" + quote_json(set.access_token);
  if (with_realm) out += ",\"realmId\":" + quote_json(set.realm_id);
  return out + "}";
}

// An unsigned id token of the usual shape: header, claims, a placeholder signature.
std::string make_id_token(const EmulatorState& state, const std::string& client_id,
                          const std::string& realm_id, int64_t now_ms) {
  // The claims count in seconds, the emulator's clock in milliseconds. The token expires 3600
  // seconds after `now`, whatever lifetime the access token has.
  long long now = now_ms / 1000;
  std::string header = "{\"kid\":\"qbo-emulator\",\"alg\":\"RS256\"}";
  std::string claims = "{\"sub\":" + quote_json(state.config.test_user) + ",\"aud\":[" +
                       quote_json(client_id) + "],\"realmid\":" + quote_json(realm_id) +
                       ",\"auth_time\":" + std::to_string(now) +
                       ",\"iss\":" + quote_json(state.base_url + "/op/v1") +
                       ",\"exp\":" + std::to_string(now + 3600) + ",\"iat\":" + std::to_string(now) + "}";
  return base64url_encode(header) + "." + base64url_encode(claims) + "." +
         base64url_encode("signature-not-valid");
}

// Identifies the client first, then serves one of two grants: a refresh token is rotated, or an
// authorization code from authorization_page is exchanged. Each failure returns before any token
// is written to the response.
void token_endpoint(EmulatorState& state, const httplib::Request& req, httplib::Response& res) {
  Form form = parse_form(req.body);
  std::string id, secret;
  client_credentials(req, form, &id, &secret);
  // Taken after the request is parsed, which touches no shared state, and held to the end so that
  // the token changes and the clock reading belong together.
  std::lock_guard<std::mutex> lock(state.mutex);
  std::string environment = client_environment(state.config, id, secret);
  if (environment.empty()) return json_error(res, 401, "invalid_client");
  int64_t now = state.clock.now_ms();
  std::string grant = form_value(form, "grant_type");
  TokenSet set;
  std::string id_token;
  // id_token stays empty on this path, so a refresh answer carries none.
  if (grant == "refresh_token") {
    if (!state.tokens.rotate(form_value(form, "refresh_token"), environment,
                             state.config.access_token_seconds, state.config.refresh_token_seconds,
                             state.config.refresh_token_reuse_seconds, now, &set))
      return json_error(res, 400, "invalid_grant");
  } else if (grant == "authorization_code") {
    AuthorizationCode code;
    // take_code must come first, because it fills `code` for the comparisons after it. A code is
    // bound to the client it was issued to. The redirect_uri is compared only when the form sends
    // one; leaving it out is accepted.
    if (!state.tokens.take_code(form_value(form, "code"), now, &code) || code.client_id != id ||
        (!form_value(form, "redirect_uri").empty() && form_value(form, "redirect_uri") != code.redirect_uri))
      return json_error(res, 400, "invalid_grant");
    // Environment and realm come from the code, so the tokens belong to the company chosen when
    // the authorization page was visited.
    set = state.tokens.issue(code.environment, code.realm_id, state.config.access_token_seconds,
                             state.config.refresh_token_seconds, now);
    // A substring search is enough for a space-separated scope such as "openid profile email".
    // Without openid the answer has no id token.
    if (code.scope.find("openid") != std::string::npos)
      id_token = make_id_token(state, id, code.realm_id, now);
  } else if (grant.empty()) {
    // A missing grant type is told apart from an unknown one by its error code.
    return json_error(res, 400, "invalid_request");
  } else {
    return json_error(res, 400, "unsupported_grant_type");
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(token_json(set, id_token, false), "application/json");
}

std::string discovery_document(const EmulatorState& state, bool sandbox) {
  const std::string& b = state.base_url;
  // The arguments follow the format string by position: six key-value pairs, three arrays of one,
  // then arrays of five, two and six strings. Adding a value means changing both, or json_pack
  // reads the wrong arguments. The temporary strings behind c_str() live until the call has
  // returned, and jansson copies them. Of the endpoints, only userinfo differs for the sandbox.
  JsonPtr doc(json_pack(
      "{s:s,s:s,s:s,s:s,s:s,s:s,s:[s],s:[s],s:[s],s:[s,s,s,s,s],s:[s,s],s:[s,s,s,s,s,s]}", "issuer",
      (b + "/op/v1").c_str(), "authorization_endpoint", (b + "/connect/oauth2").c_str(), "token_endpoint",
      (b + "/oauth2/v1/tokens/bearer").c_str(), "userinfo_endpoint",
      (b + (sandbox ? "/sandbox" : "") + "/v1/openid_connect/userinfo").c_str(), "revocation_endpoint",
      (b + "/v2/oauth2/tokens/revoke").c_str(), "jwks_uri", (b + "/op/v1/jwks").c_str(),
      "response_types_supported", "code", "subject_types_supported", "public",
      "id_token_signing_alg_values_supported", "RS256", "scopes_supported", "openid", "email", "profile",
      "address", "phone", "token_endpoint_auth_methods_supported", "client_secret_post",
      "client_secret_basic", "claims_supported", "aud", "exp", "iat", "iss", "realmid", "sub"));
  return dump_json(doc.get());
}

// The message is inserted into the HTML as it is, so callers pass fixed text and no request
// values.
std::string error_page(const std::string& message) {
  return "<!DOCTYPE html><html><head><title>Authorization error</title></head><body><h1>Authorization "
         "error</h1>"
         "<p>" +
         message + "</p></body></html>";
}

// Shows no login or consent: a valid request is answered at once with a redirect that carries a
// fresh code. Problems produce an error page with status 400 and no redirect.
void authorization_page(EmulatorState& state, const httplib::Request& req, httplib::Response& res) {
  for (const char* name : {"client_id", "response_type", "scope", "redirect_uri", "state"}) {
    if (req.get_param_value(name).empty()) {
      res.status = 400;
      res.set_content(error_page(std::string("The request is missing the parameter ") + name + "."),
                      "text/html");
      return;
    }
  }
  std::string client_id = req.get_param_value("client_id");
  std::lock_guard<std::mutex> lock(state.mutex);
  // The loop above has ruled out an empty client_id, so an environment without a configured client
  // cannot match here.
  std::string environment = client_id == state.config.production.client_id ? "production"
                            : client_id == state.config.sandbox.client_id  ? "sandbox"
                                                                           : "";
  if (environment.empty() || req.get_param_value("response_type") != "code") {
    res.status = 400;
    res.set_content(error_page(environment.empty() ? "The client is not known (invalid_client)."
                                                   : "Only response_type code is supported."),
                    "text/html");
    return;
  }
  // Null when the environment has no company; the code and the redirect then carry an empty realm
  // id.
  Company* company = state.store.first(environment);
  // The initializers follow the field order of AuthorizationCode. The last one lies 600000 ms, ten
  // minutes, ahead of the emulator's clock, which token_endpoint also reads when the code comes
  // back.
  AuthorizationCode code{environment,
                         company ? company->realm_id() : "",
                         client_id,
                         req.get_param_value("redirect_uri"),
                         req.get_param_value("scope"),
                         state.clock.now_ms() + 600000};
  std::string text = state.tokens.add_code(code);
  std::string redirect = code.redirect_uri;
  // A redirect URI that already has a query is extended: "/cb?x=1" continues with "&code=", "/cb"
  // with "?code=".
  redirect += redirect.find('?') == std::string::npos ? '?' : '&';
  // The client's state goes back unchanged in meaning so that it can match the answer to its
  // request. It was decoded on arrival and has to be encoded again.
  redirect += "code=" + text::PercentEncode(text) +
              "&state=" + text::PercentEncode(req.get_param_value("state")) +
              "&realmId=" + text::PercentEncode(code.realm_id);
  res.status = 302;
  res.set_header("Location", redirect);
}

// Checks the OAuth 1.0a signature first and the JSON body after it, then issues OAuth 2.0 tokens
// for the environment of the consumer key. Failures of the OAuth 1.0a part are form-encoded
// oauth_problem answers with 401; those of the body are JSON errors.
void migration(EmulatorState& state, const httplib::Request& req, httplib::Response& res) {
  auto problem = [&res](const std::string& what) {
    res.status = 401;
    res.set_content("oauth_problem=" + what, "application/x-www-form-urlencoded");
  };
  OAuthParams params;
  if (!parse_oauth_header(req.get_header_value("Authorization"), &params)) return problem("parameter_absent");
  std::string signature, consumer_key, token, method, version, nonce, timestamp;
  OAuthParams signed_params;
  // The signature cannot cover itself and the standard excludes realm; every other parameter is
  // signed, including ones not known here. Dropping an unknown one would make a correct signature
  // fail.
  for (const auto& p : params) {
    if (p.first == "oauth_signature") {
      signature = p.second;
      continue;
    }
    if (p.first == "realm") continue;
    if (p.first == "oauth_consumer_key") consumer_key = p.second;
    if (p.first == "oauth_token") token = p.second;
    if (p.first == "oauth_signature_method") method = p.second;
    if (p.first == "oauth_version") version = p.second;
    if (p.first == "oauth_nonce") nonce = p.second;
    if (p.first == "oauth_timestamp") timestamp = p.second;
    signed_params.push_back(p);
  }
  // Query parameters are part of the signature too. Their order does not matter, since
  // signature_base_string sorts them.
  for (const auto& q : req.params) signed_params.emplace_back(q.first, q.second);
  if (signature.empty() || consumer_key.empty() || token.empty() || nonce.empty() || timestamp.empty())
    return problem("parameter_absent");
  if (method != "HMAC-SHA1") return problem("signature_method_rejected");
  // The version is optional in OAuth 1.0a, but if sent it must be 1.0.
  if (!version.empty() && version != "1.0") return problem("version_rejected");
  std::lock_guard<std::mutex> lock(state.mutex);
  const OAuth1Credentials* credentials = nullptr;
  std::string environment;
  // The key is not empty at this point, so an environment without a configured key is not chosen
  // by accident. The choice also fixes which client the body must name.
  if (consumer_key == state.config.oauth1_production.consumer_key) {
    credentials = &state.config.oauth1_production;
    environment = "production";
  } else if (consumer_key == state.config.oauth1_sandbox.consumer_key) {
    credentials = &state.config.oauth1_sandbox;
    environment = "sandbox";
  } else {
    return problem("consumer_key_unknown");
  }
  if (token != credentials->token) return problem("token_rejected");
  // The scheme comes from the configured base_url and the host from the request, so the client has
  // to sign the URL with that scheme and the Host it sends.
  std::string scheme = state.base_url.compare(0, 5, "https") == 0 ? "https" : "http";
  std::string host = req.get_header_value("Host");
  std::string base =
      signature_base_string(req.method, normalized_base_uri(scheme, host, req.path), signed_params);
  // Both sides are plain Base64 here: a SHA-1 digest of 20 bytes gives 28 characters ending in
  // "=", which the header carries as "%3D" and parse_oauth_header has already decoded.
  if (hmac_sha1_signature(base, credentials->consumer_secret, credentials->token_secret) != signature)
    return problem("signature_invalid");
  JsonPtr body = parse_json(req.body);
  const ClientCredentials& client =
      environment == "production" ? state.config.production : state.config.sandbox;
  // The object test comes first, so string_member is not reached for a body that did not parse.
  // The client must be the one of the environment found through the consumer key; a sandbox client
  // with a production key is refused.
  if (!json_is_object(body.get()) || string_member(body.get(), "client_id") != client.client_id ||
      string_member(body.get(), "client_secret") != client.client_secret)
    return json_error(res, 401, "invalid_client");
  if (string_member(body.get(), "scope").empty() || string_member(body.get(), "redirect_uri").empty())
    return json_error(res, 400, "invalid_request");
  Company* company = state.store.first(environment);
  TokenSet set =
      state.tokens.issue(environment, company ? company->realm_id() : "", state.config.access_token_seconds,
                         state.config.refresh_token_seconds, state.clock.now_ms());
  res.set_content(token_json(set, "", true), "application/json");
}

void revoke(EmulatorState& state, const httplib::Request& req, httplib::Response& res) {
  std::string id, secret;
  // The empty form means that only the Basic header counts here; a client_id in the body is
  // ignored and ends in invalid_client.
  client_credentials(req, Form(), &id, &secret);
  std::lock_guard<std::mutex> lock(state.mutex);
  if (client_environment(state.config, id, secret).empty()) return json_error(res, 401, "invalid_client");
  JsonPtr body = parse_json(req.body);
  std::string token = string_member(body.get(), "token");
  // The token may come as JSON or as a form field; the form is read only when the JSON gives none.
  if (token.empty()) token = form_value(parse_form(req.body), "token");
  // The service refuses a token it does not know or has already revoked.
  if (!state.tokens.revoke_refresh(token) && !state.tokens.revoke_access(token))
    return json_error(res, 400, "invalid_request");
  res.status = 200;
}

}  // namespace

// The handlers keep a reference to `state`, so it must outlive the server. They run per request,
// which means a changed configuration shows in the next answer. The raw-string paths are regular
// expressions; "/?" at their end accepts a trailing slash.
void register_oauth_routes(Routes& server, EmulatorState& state) {
  server.Post("/oauth2/v1/tokens/bearer", [&state](const httplib::Request& req, httplib::Response& res) {
    token_endpoint(state, req, res);
  });
  server.Get(R"(/\.well-known/openid_configuration/?)",
             [&state](const httplib::Request&, httplib::Response& res) {
               res.set_content(discovery_document(state, false), "application/json");
             });
  server.Get(R"(/\.well-known/openid_sandbox_configuration/?)",
             [&state](const httplib::Request&, httplib::Response& res) {
               res.set_content(discovery_document(state, true), "application/json");
             });
  server.Get("/connect/oauth2", [&state](const httplib::Request& req, httplib::Response& res) {
    authorization_page(state, req, res);
  });
  server.Get("/authorize/quillmark/oauthLookup.php",
             [&state](const httplib::Request&, httplib::Response& res) {
               const EmulatorConfig& c = state.config;
               // Both environments' credentials form one text, separated by "|*|" and then
               // Base64-encoded as a whole, so a reader decodes first and splits afterwards.
               std::string text =
                   "ClientID=" + c.production.client_id + "|*|ClientSecret=" + c.production.client_secret +
                   "|*|ClientIDDev=" + c.sandbox.client_id + "|*|ClientSecretDev=" + c.sandbox.client_secret;
               res.set_content(text::EncodeBase64(text), "text/plain");
             });
  // Looks only at whether a code is present and does not redeem it; that is left to a call of the
  // token endpoint.
  server.Get(R"(/authorize/quillmark/?)", [](const httplib::Request& req, httplib::Response& res) {
    bool ok = !req.get_param_value("code").empty();
    res.set_content(std::string("<!DOCTYPE html><html><head><title>Quillmark</title></head><body><h1>") +
                        (ok ? "Authorization complete" : "Authorization failed") +
                        "</h1><p>You may close this window.</p></body></html>",
                    "text/html");
  });
  server.Post("/v2/oauth2/tokens/migrate",
              [&state](const httplib::Request& req, httplib::Response& res) { migration(state, req, res); });
  server.Post("/v2/oauth2/tokens/revoke",
              [&state](const httplib::Request& req, httplib::Response& res) { revoke(state, req, res); });
  // The set is empty, so a client that looks up the "kid" of an id token finds no key for it.
  server.Get("/op/v1/jwks", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"keys\":[]}", "application/json");
  });
  // One handler serves the paths with and without "/sandbox", which the discovery documents name.
  // The "sub" is the same test user that make_id_token writes, so a client comparing the two finds
  // them equal.
  server.Get(R"(/(sandbox/)?v1/openid_connect/userinfo)",
             [&state](const httplib::Request&, httplib::Response& res) {
               res.set_content("{\"sub\":" + quote_json(state.config.test_user) +
                                   ",\"email\":" + quote_json(state.config.test_user) +
                                   ",\"emailVerified\":true,\"givenName\":\"Test\","
                                   "\"familyName\":\"Developer\"}",
                               "application/json");
             });
}

}  // namespace qbo_emulator
