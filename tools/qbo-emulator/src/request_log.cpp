/*
 * Keeps a bounded queue of recent requests that can be read back as JSON. A caller first passes a
 * request to record() and later gives the returned id to answered(), which fills in the encoding
 * and size. One mutex guards the queue and the id counter.
 */
#include "tools/qbo-emulator/src/request_log.h"

#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {
constexpr size_t kBodyLimit = 1 << 20;
}

unsigned long long RequestLog::record(LoggedRequest request) {
  // Cuts the by-value copy before taking the lock, so other threads do not wait for it.
  if (request.body.size() > kBodyLimit) request.body.resize(kBodyLimit);
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbering and appending under one lock keeps ids consecutive in the queue, which answered()
  // relies on.
  request.id = next_id_++;
  entries_.push_back(std::move(request));
  while (entries_.size() > capacity_) entries_.pop_front();
  return entries_.back().id;
}

void RequestLog::answered(unsigned long long id, const std::string& encoding, size_t bytes_sent) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids rise along the record, so the entry is found from its place.
  if (entries_.empty() || id < entries_.front().id) return;
  // With 501 at the front, id 503 is at index 2.
  size_t index = static_cast<size_t>(id - entries_.front().id);
  if (index >= entries_.size() || entries_[index].id != id) return;
  entries_[index].encoding = encoding;
  entries_[index].bytes_sent = bytes_sent;
}

std::string RequestLog::last_as_json(size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t first = entries_.size() > count ? entries_.size() - count : 0;
  std::string out = "[";
  for (size_t i = first; i < entries_.size(); ++i) {
    const LoggedRequest& r = entries_[i];
    if (i > first) out += ',';
    out += "{\"method\":" + quote_json(r.method) + ",\"path\":" + quote_json(r.path) +
           ",\"query\":" + quote_json(r.query) + ",\"headers\":{";
    for (size_t h = 0; h < r.headers.size(); ++h) {
      if (h) out += ',';
      out += quote_json(r.headers[h].first) + ":" + quote_json(r.headers[h].second);
    }
    out += "},\"body\":" + quote_json(r.body) + ",\"encoding\":" + quote_json(r.encoding) +
           ",\"bytesSent\":" + std::to_string(r.bytes_sent) + "}";
  }
  out += "]";
  return out;
}

void RequestLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // `next_id_` runs on, so an id from before the clearing never matches a later entry.
  entries_.clear();
}

}  // namespace qbo_emulator
