/*
 * Sends one form-encoded POST with the authorization code and turns the answer into tokens.
 * RequestTokens builds the message and hands it to libsoup together with a heap-allocated Pending;
 * Finished takes that back on the main loop, has ReadTokens fill the shared authentication object
 * and reports the outcome. Code, URLs and credentials must be set before the call, since form and
 * header are built from them at once. The callback runs once, and for an unusable token URL it
 * runs before RequestTokens returns.
 */
#include "signin-helper/token_request.h"

#include <json-glib/json-glib.h>
#include <libsoup/soup.h>

#include <ctime>
#include <memory>

namespace signbird {
namespace {

std::string FormPair(const std::string& name, const std::string& value) {
  return FormEscaped(name) + "=" + FormEscaped(value);
}

// Carries one request from RequestTokens to Finished. The shared pointer keeps the authentication
// object alive while the answer is outstanding; Finished gives back the session and message
// references and deletes the struct.
struct Pending {
  std::shared_ptr<OAuth2Authentication> auth;
  std::function<void(const TokenOutcome&)> done;
  SoupSession* session;
  SoupMessage* message;
};

// An absent, null or non-string member reads as empty, so the caller cannot tell these apart.
std::string MemberText(JsonObject* object, const char* name) {
  if (!json_object_has_member(object, name)) return "";
  JsonNode* node = json_object_get_member(object, name);
  if (JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING)
    return json_node_get_string(node);
  return "";
}

// A lifetime given as a number or as digits; `fallback` when it is missing or neither.
int64_t MemberSeconds(JsonObject* object, const char* name, int64_t fallback) {
  if (!json_object_has_member(object, name)) return fallback;
  JsonNode* node = json_object_get_member(object, name);
  if (!JSON_NODE_HOLDS_VALUE(node)) return fallback;
  GType type = json_node_get_value_type(node);
  if (type == G_TYPE_INT64) return json_node_get_int(node);
  if (type == G_TYPE_DOUBLE) return static_cast<int64_t>(json_node_get_double(node));
  if (type == G_TYPE_STRING) {
    const char* text = json_node_get_string(node);
    char* end = nullptr;
    gint64 value = g_ascii_strtoll(text, &end, 10);
    // The number must use up the whole string: "3600" gives 3600, while "3600s" stops early and an
    // empty string reads nothing, so both give the fallback.
    if (end != text && *end == '\0') return value;
  }
  return fallback;
}

// Reads a successful answer into `auth`; false when it holds no access token.
bool ReadTokens(const std::string& body, OAuth2Authentication* auth) {
  JsonParser* parser = json_parser_new();
  bool ok = false;
  if (json_parser_load_from_data(parser, body.data(), static_cast<gssize>(body.size()), nullptr)) {
    JsonNode* root = json_parser_get_root(parser);
    if (root != nullptr && JSON_NODE_HOLDS_OBJECT(root)) {
      JsonObject* object = json_node_get_object(root);
      // Both tokens are overwritten even when the answer lacks them; the scope keeps its earlier
      // value unless a new one came.
      auth->accessToken = MemberText(object, "access_token");
      auth->refreshToken = MemberText(object, "refresh_token");
      std::string scope = MemberText(object, "scope");
      if (!scope.empty()) auth->scope = scope;
      auth->expiresIn = MemberSeconds(object, "expires_in", 3600);
      auth->expirationDate = static_cast<int64_t>(std::time(nullptr)) + auth->expiresIn;
      ok = !auth->accessToken.empty();
    }
  }
  g_object_unref(parser);
  return ok;
}

void Finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Owns the struct from here, so it is freed on return, after the callback has run.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  TokenOutcome outcome;
  if (bytes == nullptr) {
    outcome.error = std::string("token request failed: ") + (error ? error->message : "no answer");
  } else {
    gsize size = 0;
    const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty GBytes can hand out a null pointer, which std::string must not be built from.
    std::string body(raw ? raw : "", size);
    guint status = soup_message_get_status(pending->message);
    if (status >= 200 && status < 300 && ReadTokens(body, pending->auth.get())) {
      outcome.ok = true;
    } else {
      outcome.error = "token request answered HTTP " + std::to_string(status) + " without tokens";
      outcome.body = body;
    }
    g_bytes_unref(bytes);
  }
  if (error) g_error_free(error);
  g_object_unref(pending->message);
  g_object_unref(pending->session);
  pending->done(outcome);
}

}  // namespace

std::string FormEscaped(const std::string& text) {
  // A space becomes %20, not a plus sign, and UTF-8 is escaped byte by byte: "a b&c" gives
  // "a%20b%26c".
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

std::string BasicCredential(const OAuth2Authentication& auth) {
  std::string credentials = auth.clientID + ":" + auth.clientSecret;
  gchar* basic = g_base64_encode(reinterpret_cast<const guchar*>(credentials.data()), credentials.size());
  std::string out = basic;
  g_free(basic);
  return out;
}

void RequestTokens(std::shared_ptr<OAuth2Authentication> auth,
                   std::function<void(const TokenOutcome&)> done) {
  SoupMessage* message = soup_message_new("POST", auth->tokenURL.c_str());
  if (message == nullptr) {
    TokenOutcome outcome;
    outcome.error = "the token URL is not a URL: " + auth->tokenURL;
    done(outcome);
    return;
  }
  std::string form = FormPair("grant_type", "authorization_code") + "&" + FormPair("code", auth->code) + "&" +
                     FormPair("redirect_uri", auth->redirectURI);
  for (const auto& [name, value] : auth->additionalParameters) form += "&" + FormPair(name, value);
  GBytes* body = g_bytes_new(form.data(), form.size());
  soup_message_set_request_body_from_bytes(message, "application/x-www-form-urlencoded", body);
  g_bytes_unref(body);
  std::string authorization = "Basic " + BasicCredential(*auth);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  soup_message_headers_replace(headers, "Authorization", authorization.c_str());
  soup_message_headers_replace(headers, "Accept", "application/json");
  SoupSession* session = soup_session_new_with_options("timeout", 60, nullptr);
  // Responsibility for the session, the message and the struct passes to Finished.
  auto* pending = new Pending{auth, std::move(done), session, message};
  soup_session_send_and_read_async(session, message, G_PRIORITY_DEFAULT, nullptr, &Finished, pending);
}

}  // namespace signbird
