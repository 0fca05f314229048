// The service's requestid rule: a write that repeats a requestid already seen for the same company is
// answered with the first answer and changes nothing.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// Answers by company and request id; the oldest are forgotten past a bound. Not thread-safe: used under
// EmulatorState::mutex.
class AnsweredWrites {
 public:
  static std::string key(const std::string& environment, const std::string& realm_id,
                         const std::string& request_id) {
    return environment + "/" + realm_id + "/" + request_id;
  }
  const ApiAnswer* find(const std::string& key) const;
  void remember(const std::string& key, const ApiAnswer& answer);
  void clear();

 private:
  static constexpr size_t kKept = 100000;
  std::map<std::string, ApiAnswer> answers_;
  std::deque<std::string> order_;  // oldest first
};

}  // namespace qbo_emulator
