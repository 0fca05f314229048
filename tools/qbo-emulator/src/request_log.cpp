#include "tools/qbo-emulator/src/request_log.h"

#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {
constexpr size_t kBodyLimit = 1 << 20;
}

void RequestLog::record(LoggedRequest request) {
  if (request.body.size() > kBodyLimit) request.body.resize(kBodyLimit);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(request));
  while (entries_.size() > capacity_) entries_.pop_front();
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
    out += "},\"body\":" + quote_json(r.body) + "}";
  }
  out += "]";
  return out;
}

void RequestLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace qbo_emulator
