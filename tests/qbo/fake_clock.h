// A clock for tests of the client and the controller: it stands still until a test moves it, and SleepFor
// moves it by the time asked for without waiting. Safe to call from several threads.
#pragma once

#include <mutex>

#include "qbo/environment.h"

class FakeClock : public core::Clock {
 public:
  // 2023-11-14 22:13:20 UTC unless told otherwise.
  explicit FakeClock(double now = 1700000000.0) : now_(now) {}

  double Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  void SleepFor(double seconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!(seconds > 0)) return;
    now_ += seconds;
    slept_ += seconds;
  }

  void Advance(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += seconds;
  }
  // The time all SleepFor calls asked for so far.
  double slept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slept_;
  }

 private:
  std::mutex mutex_;
  double now_;
  double slept_ = 0;
};
