// The service's limit on the requests of one realm being answered at the same time.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace qbo_emulator {

// Thread-safe.
class InFlight {
 public:
  // At most `limit` requests of a realm at once; 0 lifts the limit.
  void set_limit(int limit);
  // Counts a request of `realm_id` as begun and returns true, or returns false and counts nothing when
  // `limit` of its requests are already being answered.
  bool enter(const std::string& realm_id);
  // Counts a request begun by enter() as answered.
  void leave(const std::string& realm_id);
  // The requests of every realm being answered now.
  int total() const;

 private:
  mutable std::mutex mutex_;
  int limit_ = 10;
  std::map<std::string, int> counts_;
};

// Holds a request's place among those in flight for as long as it lives. A request of no realm ("") is
// admitted without being counted.
class InFlightScope {
 public:
  InFlightScope(InFlight& in_flight, std::string realm_id)
      : in_flight_(in_flight),
        realm_id_(std::move(realm_id)),
        admitted_(realm_id_.empty() || in_flight_.enter(realm_id_)) {}
  ~InFlightScope() {
    if (admitted_ && !realm_id_.empty()) in_flight_.leave(realm_id_);
  }
  InFlightScope(const InFlightScope&) = delete;
  InFlightScope& operator=(const InFlightScope&) = delete;
  bool admitted() const { return admitted_; }

 private:
  InFlight& in_flight_;
  std::string realm_id_;
  bool admitted_;
};

}  // namespace qbo_emulator
