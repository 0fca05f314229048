// A connection the receiver has accepted whose request is still arriving: the bytes so far, gathered
// without blocking as they come, and the time by which the whole request must be in. Owns the connection
// and closes it when destroyed.
#pragma once

#include <string>

#include "platform/events/socket_io.h"

namespace events {

class PendingRequest {
 public:
  enum class Progress { kWaiting, kComplete, kFailed };

  // REQUIRES: `connection` is a connected, non-blocking socket.
  PendingRequest(int connection, Clock::time_point deadline) : fd_(connection), deadline_(deadline) {}
  ~PendingRequest();
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // Takes what has arrived. kFailed on end of stream, an error or a head that is not ours (or announces
  // too much); bytes after the one message are left unread.
  Progress ReadAvailable();
  // The message's body. REQUIRES: ReadAvailable() answered kComplete.
  std::string body() const;

  int fd() const { return fd_; }
  Clock::time_point deadline() const { return deadline_; }

 private:
  // How many bytes the message has in all; 0 while its head is incomplete.
  size_t Expected() const;

  int fd_;
  Clock::time_point deadline_;
  std::string bytes_;
};

}  // namespace events
