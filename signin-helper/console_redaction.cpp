#include "signin-helper/console_redaction.h"

#include <json-glib/json-glib.h>

#include <algorithm>
#include <vector>

#include "platform/text/replace.h"
#include "signin-helper/token_request.h"

namespace signbird {
namespace {

// Shorter values would hide ordinary words; real codes, tokens and secrets are far longer.
constexpr size_t kShortestSecret = 6;

std::string WithoutTokenMembers(const std::string& body) {
  JsonParser* parser = json_parser_new();
  std::string shown = body;
  if (json_parser_load_from_data(parser, body.data(), static_cast<gssize>(body.size()), nullptr)) {
    JsonNode* root = json_parser_get_root(parser);
    if (root != nullptr && JSON_NODE_HOLDS_OBJECT(root)) {
      JsonObject* object = json_node_get_object(root);
      for (const char* name : {"access_token", "refresh_token", "id_token"})
        if (json_object_has_member(object, name)) json_object_set_string_member(object, name, "HIDDEN");
      gchar* text = json_to_string(root, FALSE);
      shown = text;
      g_free(text);
    }
  }
  g_object_unref(parser);
  return shown;
}

std::string JsonEscapedSlashes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

void Wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

}  // namespace

std::string ForConsole(const std::string& text, const OAuth2Authentication* auth) {
  std::vector<std::string> secrets;
  if (auth != nullptr) {
    secrets = {auth->clientSecret, auth->code, auth->accessToken, auth->refreshToken};
    if (!auth->clientSecret.empty()) secrets.push_back(BasicCredential(*auth));
  }
  const size_t plain = secrets.size();
  for (size_t i = 0; i < plain; ++i) {
    secrets.push_back(FormEscaped(secrets[i]));
    secrets.push_back(JsonEscapedSlashes(secrets[i]));
  }
  // Longest first, so that a secret holding another is hidden whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The JSON is read first: its escapes undone, a secret stands in it as it was sent.
  std::string shown = WithoutTokenMembers(text);
  for (const std::string& secret : secrets)
    if (secret.size() >= kShortestSecret) text::ReplaceEvery(shown, secret, "HIDDEN");
  for (std::string& secret : secrets) Wipe(secret);
  return shown;
}

}  // namespace signbird
