/*
 * Reads OAuth answers through Jansson: one endpoint from a discovery document, or an authorization
 * answer's members as name=value strings. Each call parses its own tree and frees it on return, so
 * results are copies. Failures come back in the returned value, as a marker string or a single
 * message entry; a failed parse also sets m_Status.
 */
#include <memory>

#include "document/json_text.h"
#include "document/name_match.h"
#include "document/zeva_json.h"

namespace {

const char kParseFailure[] = "Unhandled exception in loading JSON response document.";
const char kUnreadableAnswer[] =
    "Error parsing authorization response: unhandled exception in loading JSON document";
const char kNoMembers[] = "Error parsing authorization response: Unable to get iterator for JSON document";

struct TreeRelease {
  void operator()(json_t* tree) const { json_decref(tree); }
};
using OwnedTree = std::unique_ptr<json_t, TreeRelease>;

// A number is followed by a line feed, as the readers of a token answer take it ("3600\n" for expires_in);
// the other kinds carry none.
std::string EntryValueText(const json_t* value) {
  return ValueText(value) + (json_is_number(value) ? "\n" : "");
}

}  // namespace

std::string ZEVAJson::GetDiscoveryElement(const std::string& text, const std::string& name) {
  try {
    OwnedTree root(ParseJsonText(text));
    if (!root) {
      m_Status = kParseFailure;
      return "!!ERROR!!";
    }
    // Only the asked name is lower-cased: "Token_Endpoint" finds the member "token_endpoint", but
    // a member spelled "Token_Endpoint" is not found.
    const std::string wanted = ToLowerAscii(name);
    if (wanted != "authorization_endpoint" && wanted != "token_endpoint") return "!!ERROR!!";
    const json_t* endpoint = json_object_get(root.get(), wanted.c_str());
    if (!json_is_string(endpoint)) return "!!ERROR!!";
    return std::string(json_string_value(endpoint), json_string_length(endpoint));
  } catch (...) {
    return "!!ERROR!!";
  }
}

std::vector<std::string> ZEVAJson::GetAuthorizationElements(const std::string& text) {
  std::vector<std::string> entries;
  try {
    OwnedTree root(ParseJsonText(text));
    if (!root) {
      m_Status = kParseFailure;
      entries.emplace_back(kUnreadableAnswer);
      return entries;
    }
    json_t* object = root.get();
    // Jansson gives a null iterator for an empty object and for a non-object root, so "{}" and
    // "[1]" both end here.
    if (json_object_iter(object) == nullptr) {
      entries.emplace_back(kNoMembers);
      return entries;
    }
    for (void* it = json_object_iter(object); it != nullptr; it = json_object_iter_next(object, it)) {
      std::string entry(json_object_iter_key(it), json_object_iter_key_len(it));
      entry += '=';
      entry += EntryValueText(json_object_iter_value(it));
      entries.push_back(std::move(entry));
    }
  } catch (...) {
    // Drops entries gathered before the exception, so a caller never gets a partial list.
    entries.assign(1, kUnreadableAnswer);
  }
  return entries;
}
