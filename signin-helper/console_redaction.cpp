#include "signin-helper/console_redaction.h"

#include <json-glib/json-glib.h>

namespace signbird {

std::string WithoutTokens(const std::string& body) {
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

}  // namespace signbird
