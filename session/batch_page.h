// One page of a batch request: at most ten items under "BatchItemRequest", each an object with its "bId" and
// either an "operation" with the entity object named by its type, or a "Query" text.
#pragma once

#include <jansson.h>

#include <cstddef>
#include <string>

class BatchPage {
 public:
  static constexpr size_t kMaxItems = 10;

  BatchPage();
  ~BatchPage();
  BatchPage(const BatchPage&) = delete;
  BatchPage& operator=(const BatchPage&) = delete;

  // {"bId": id, "operation": operation, entityType: the object of `entityJson`}. False, the page unchanged,
  // when `entityJson` is not the text of a JSON object or memory runs out.
  bool AddEntityItem(const std::string& bId, const std::string& operation, const std::string& entityType,
                     const std::string& entityJson);
  // {"bId": id, "Query": text}. False, the page unchanged, when memory runs out or a text is not UTF-8.
  bool AddQueryItem(const std::string& bId, const std::string& queryText);

  size_t size() const;
  // The requestid the page is sent with: made at its first send and kept for as long as the page lives
  // (until its queue is emptied), so that a page sent again gets the service's first answer and nothing
  // is made twice.
  const std::string& RequestId();
  // The body sent for the page: {"BatchItemRequest": [items]} on one line, as request bodies are written.
  std::string SGetJsonForRq() const;

 private:
  bool Append(json_t* item);  // takes the reference

  json_t* items_;  // owned: one reference; an array
  std::string requestId_;
};
