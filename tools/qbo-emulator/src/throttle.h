// The service's request limits: per realm, so many requests a minute and so many batch requests a minute,
// counted over the last sixty seconds of the emulator's clock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace qbo_emulator {

class Throttle {
 public:
  // Limits a minute; 0 lifts a limit, a negative one keeps it as it is.
  void set_limits(int requests_per_minute, int batch_requests_per_minute);
  // Counts a request of `realm_id` at `now_ms` and returns true when it is within the limits; otherwise
  // counts nothing, returns false and sets `*retry_after_seconds` to when the oldest counted request leaves
  // the minute. Thread-safe.
  bool admit(const std::string& realm_id, bool batch, int64_t now_ms, int* retry_after_seconds);
  // Forgets every counted request (the limits stay).
  void clear();

 private:
  struct Window {
    std::deque<int64_t> requests;
    std::deque<int64_t> batches;
  };
  std::mutex mutex_;
  int requests_per_minute_ = 500;
  int batch_requests_per_minute_ = 40;
  std::map<std::string, Window> windows_;
};

}  // namespace qbo_emulator
