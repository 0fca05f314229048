/*
 * Builds the item array of one batch request with jansson and writes it out as the request body.
 * Each item is put together in full before Append adds it, so a failure on the way leaves the
 * array as it was. An early return releases the references its method still holds. The kMaxItems
 * limit is not enforced here; the code that fills the pages has to keep it.
 */
#include "session/batch_page.h"

#include <cstdlib>

#include "qbo/request_id.h"

namespace {

// New reference to a string value, or null when `text` is not UTF-8 or memory runs out.
json_t* StringValue(const std::string& text) {
  return json_stringn(text.data(), text.size());
}

}  // namespace

BatchPage::BatchPage() : items_(json_array()) {}

BatchPage::~BatchPage() {
  json_decref(items_);
}

// The reference is used up on failure too: json_array_append_new releases the item when it cannot
// add it, so callers must not touch `item` afterwards.
bool BatchPage::Append(json_t* item) {
  if (item == nullptr || items_ == nullptr) {
    json_decref(item);
    return false;
  }
  return json_array_append_new(items_, item) == 0;
}

bool BatchPage::AddEntityItem(const std::string& bId, const std::string& operation,
                              const std::string& entityType, const std::string& entityJson) {
  json_t* entity = json_loadb(entityJson.data(), entityJson.size(), 0, nullptr);
  if (!json_is_object(entity)) {
    json_decref(entity);
    return false;
  }
  json_t* item = json_object();
  if (item == nullptr || json_object_set_new(item, "bId", StringValue(bId)) != 0 ||
      json_object_set_new(item, "operation", StringValue(operation)) != 0) {
    json_decref(entity);
    json_decref(item);
    return false;
  }
  if (json_object_set_new(item, entityType.c_str(), entity) != 0) {  // takes `entity` also on failure
    json_decref(item);
    return false;
  }
  return Append(item);
}

bool BatchPage::AddQueryItem(const std::string& bId, const std::string& queryText) {
  json_t* item = json_object();
  if (item == nullptr || json_object_set_new(item, "bId", StringValue(bId)) != 0 ||
      json_object_set_new(item, "Query", StringValue(queryText)) != 0) {
    json_decref(item);
    return false;
  }
  return Append(item);
}

size_t BatchPage::size() const {
  return items_ == nullptr ? 0 : json_array_size(items_);
}

const std::string& BatchPage::RequestId() {
  if (requestId_.empty()) requestId_ = NewRequestId();
  return requestId_;
}

std::string BatchPage::SGetJsonForRq() const {
  // The capital O adds a reference, so releasing `body` leaves `items_` with the page, which can
  // be written out again.
  json_t* body = json_pack("{sO}", "BatchItemRequest", items_);
  if (body == nullptr) return std::string();
  char* dumped = json_dumps(body, 0);
  json_decref(body);
  if (dumped == nullptr) return std::string();
  std::string text(dumped);
  free(dumped);
  return text;
}
