#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/easy_handle.h"

namespace http {

// Easy handles waiting for the next exchange. Each handle keeps the connections of its past exchanges alive,
// so the one given back last is taken first: a caller that makes one exchange after another always finds the
// connection it used before. Any thread.
class HandlePool {
 public:
  // At most `mostIdle` handles wait here; one given back beyond that is freed with its connections.
  explicit HandlePool(size_t mostIdle);
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // A waiting handle, or a new one when none waits (check valid(): a handle libcurl could not create is not
  // null but invalid). Never null.
  std::unique_ptr<EasyHandle> Take();
  // REQUIRES: the handle's transfer is over and libcurl accepts it for another.
  void GiveBack(std::unique_ptr<EasyHandle> handle);

 private:
  const size_t mostIdle_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<EasyHandle>> idle_;  // guarded by mutex_; the last is the most recent
};

}  // namespace http
