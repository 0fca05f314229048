#include "platform/http/handle_pool.h"

#include <utility>

namespace http {

HandlePool::HandlePool(size_t mostIdle) : mostIdle_(mostIdle) {
  idle_.reserve(mostIdle_);
}

std::unique_ptr<EasyHandle> HandlePool::Take() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<EasyHandle> handle = std::move(idle_.back());
      idle_.pop_back();
      return handle;
    }
  }
  return std::make_unique<EasyHandle>();
}

void HandlePool::GiveBack(std::unique_ptr<EasyHandle> handle) {
  if (!handle || !handle->valid()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A surplus handle is freed, closing its connections, after the lock is released.
  if (idle_.size() < mostIdle_) idle_.push_back(std::move(handle));
}

}  // namespace http
