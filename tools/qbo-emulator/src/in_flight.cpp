/*
 * Keeps one counter per realm under a single mutex, so that testing the limit and taking a place
 * form one step.
 */
#include "tools/qbo-emulator/src/in_flight.h"

namespace qbo_emulator {

void InFlight::set_limit(int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = limit;
}

bool InFlight::enter(const std::string& realm_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  int& count = counts_[realm_id];
  if (limit_ > 0 && count >= limit_) return false;
  ++count;
  return true;
}

void InFlight::leave(const std::string& realm_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(realm_id);
  if (it == counts_.end()) return;
  // Dropping a realm with its last request keeps the map to realms that have requests in flight.
  if (--it->second <= 0) counts_.erase(it);
}

int InFlight::total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int sum = 0;
  for (const auto& entry : counts_) sum += entry.second;
  return sum;
}

}  // namespace qbo_emulator
