/*
 * Judges a batch answer first as a whole, then by its items; each function parses the text anew
 * and frees its own tree.
 */
#include "qbo/batch_answer.h"

#include <jansson.h>

bool BatchAnswerIsFault(const std::string& text) {
  json_t* root = json_loadb(text.data(), text.size(), 0, nullptr);
  // Unparsable text gives a null root, which is no object and so a fault.
  const bool fault = !json_is_object(root) || json_object_get(root, "Fault") != nullptr ||
                     json_object_get(root, "fault") != nullptr;
  json_decref(root);
  return fault;
}

namespace {

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string BatchAnswerShortfall(const std::string& text, size_t requests) {
  json_t* root = json_loadb(text.data(), text.size(), 0, nullptr);
  json_t* items = json_object_get(root, "BatchItemResponse");
  // A missing or non-array list counts as 0 items.
  const size_t count = json_is_array(items) ? json_array_size(items) : 0;
  std::string why;
  if (count < requests) {
    why = "The batch answer holds " + Counted(count, "item", "items") + " for " +
          Counted(requests, "request", "requests") + ".";
  } else {
    // Stops at the first refusal; index 2 is reported as item 3.
    for (size_t i = 0; i < count && why.empty(); ++i) {
      if (json_object_get(json_array_get(items, i), "fault") != nullptr)
        why = "The batch answer holds a refusal (\"fault\") in place of the answer to item " +
              std::to_string(i + 1) + ".";
    }
  }
  json_decref(root);
  return why;
}
