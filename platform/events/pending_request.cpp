/*
 * Gathers one request from a non-blocking socket over repeated calls. bytes_ carries over between
 * them, and its size tells whether head or body bytes are due next.
 */
#include "platform/events/pending_request.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/events/wire_format.h"

namespace events {

PendingRequest::~PendingRequest() {
  close(fd_);
}

size_t PendingRequest::Expected() const {
  if (bytes_.size() < kHeadBytes) return 0;
  std::optional<size_t> length = BodyLength(bytes_.substr(0, kHeadBytes));
  return length ? kHeadBytes + *length : 0;
}

PendingRequest::Progress PendingRequest::ReadAvailable() {
  char chunk[4096];
  while (true) {
    size_t expected = Expected();
    // A full head without an expected size means BodyLength rejected it.
    if (bytes_.size() >= kHeadBytes && expected == 0) return Progress::kFailed;
    if (expected != 0 && bytes_.size() == expected) return Progress::kComplete;
    // Never asks past the message's end: with 10 body bytes due, at most 10 are taken from the
    // socket.
    size_t wanted = expected == 0 ? kHeadBytes - bytes_.size() : expected - bytes_.size();
    ssize_t n = recv(fd_, chunk, std::min(wanted, sizeof chunk), 0);
    if (n > 0) {
      bytes_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::kWaiting;
    // Also reached with n == 0, when the peer closed before the message was whole.
    return Progress::kFailed;
  }
}

std::string PendingRequest::body() const {
  return bytes_.substr(kHeadBytes);
}

}  // namespace events
