/*
 * Sliding-window limiter that keeps, per realm, the times of admitted requests, with a second list
 * for batch requests. A batch request must fit both windows and is recorded in both; a refused one
 * is recorded in neither. One mutex covers the limits and the windows.
 */
#include "tools/qbo-emulator/src/throttle.h"

namespace qbo_emulator {

namespace {

constexpr int64_t kMinuteMs = 60000;

// Drops the times older than a minute; true when `limit` more fit. A full window sets `*wait_ms`.
bool has_room(std::deque<int64_t>& times, int limit, int64_t now_ms, int64_t* wait_ms) {
  while (!times.empty() && times.front() <= now_ms - kMinuteMs) times.pop_front();
  if (limit <= 0 || times.size() < static_cast<size_t>(limit)) return true;
  int64_t wait = times.front() + kMinuteMs - now_ms;
  if (wait > *wait_ms) *wait_ms = wait;
  return false;
}

}  // namespace

void Throttle::set_limits(int requests_per_minute, int batch_requests_per_minute) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requests_per_minute >= 0) requests_per_minute_ = requests_per_minute;
  if (batch_requests_per_minute >= 0) batch_requests_per_minute_ = batch_requests_per_minute;
}

bool Throttle::admit(const std::string& realm_id, bool batch, int64_t now_ms, int* retry_after_seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  Window& window = windows_[realm_id];
  int64_t wait_ms = 0;
  bool room = has_room(window.requests, requests_per_minute_, now_ms, &wait_ms);
  // has_room stands before "&& room" so that the batch window is looked at even when the request
  // window is full; wait_ms then ends as the longer of the two waits.
  if (batch) room = has_room(window.batches, batch_requests_per_minute_, now_ms, &wait_ms) && room;
  // The wait is rounded up to whole seconds: an oldest request at 10000 ms and now at 25500 ms
  // leave 44500 ms, answered as 45.
  if (!room) {
    *retry_after_seconds = static_cast<int>((wait_ms + 999) / 1000);
    if (*retry_after_seconds < 1) *retry_after_seconds = 1;
    return false;
  }
  window.requests.push_back(now_ms);
  if (batch) window.batches.push_back(now_ms);
  return true;
}

void Throttle::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.clear();
}

}  // namespace qbo_emulator
