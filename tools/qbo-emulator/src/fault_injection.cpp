/*
 * Hands scripted faults to requests in first-in, first-out order, one use at a time under a mutex.
 */
#include "tools/qbo-emulator/src/fault_injection.h"

namespace qbo_emulator {

void FaultInjector::add(const InjectedFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault.count > 0) faults_.push_back(fault);
}

void FaultInjector::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

bool FaultInjector::take(InjectedFault* fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (faults_.empty()) return false;
  *fault = faults_.front();
  // The caller's copy still shows the count before this use.
  if (--faults_.front().count <= 0) faults_.pop_front();
  return true;
}

}  // namespace qbo_emulator
