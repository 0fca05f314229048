// Faults that tests script: delays, dropped connections, canned answers and throttling.
#pragma once

#include <deque>
#include <mutex>
#include <string>

namespace qbo_emulator {

struct InjectedFault {
  enum class Kind { kDelay, kDrop, kAnswer, kThrottle } kind = Kind::kDelay;
  long long count = 1;       // requests it still applies to
  double delay_seconds = 0;  // kDelay: then the request is answered as usual
  int status = 500;          // kAnswer
  std::string body;          // kAnswer
  std::string content_type = "application/json";
  bool after_handling = false;  // kDrop: the request is carried out first, then its answer is lost
};

// Thread-safe queue of faults, applied in the order they were added to requests outside /_emulator/.
class FaultInjector {
 public:
  void add(const InjectedFault& fault);
  void clear();
  // Takes one use of the oldest fault still in force; false when none is.
  bool take(InjectedFault* fault);

 private:
  std::mutex mutex_;
  std::deque<InjectedFault> faults_;
};

}  // namespace qbo_emulator
