#include "qbo/batch_answer.h"

#include <jansson.h>

bool BatchAnswerIsFault(const std::string& text) {
  json_t* root = json_loadb(text.data(), text.size(), 0, nullptr);
  const bool fault = !json_is_object(root) || json_object_get(root, "Fault") != nullptr ||
                     json_object_get(root, "fault") != nullptr;
  json_decref(root);
  return fault;
}
