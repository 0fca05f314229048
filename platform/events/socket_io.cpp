/*
 * Moves bytes over a non-blocking socket by trying the transfer first and polling only when it
 * would block. The deadline is an absolute time handed down through the calls, so partial
 * transfers and interrupted waits do not extend it. ReadMessage takes the fixed head first, since
 * only the head tells how long the body is.
 */
#include "platform/events/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/events/wire_format.h"

namespace events {
namespace {

enum class Wait { kReady, kDeadline, kError };

// Waits until `fd` is ready for `wanted` or the deadline passes.
Wait WaitReady(int fd, short wanted, Clock::time_point deadline) {
  while (true) {
    // Rounded up, so that 0.3 ms left still polls for 1 ms instead of counting as passed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::kDeadline;
    pollfd p{fd, wanted, 0};
    // poll takes an int, and a deadline of time_point::max() lies far beyond one. Long waits are
    // cut into slices of 1000000 ms; after each slice the loop works out what is left.
    int n = poll(&p, 1, left > 1000000 ? 1000000 : static_cast<int>(left));
    // A hang-up or socket error also makes n positive; the caller's next recv or send then meets
    // it.
    if (n > 0) return Wait::kReady;
    if (n < 0 && errno != EINTR) return Wait::kError;
  }
}

// Reads exactly `count` bytes; false on the deadline (timedOut set), end of stream or an error.
bool ReadExactly(int fd, size_t count, std::string* out, Clock::time_point deadline, bool* timedOut) {
  // A count of 0 succeeds at once with an empty string, whatever the deadline.
  out->resize(count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = recv(fd, &(*out)[done], count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    Wait wait = WaitReady(fd, POLLIN, deadline);
    if (wait != Wait::kReady) {
      *timedOut = wait == Wait::kDeadline;
      return false;
    }
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        WaitReady(fd, POLLOUT, deadline) == Wait::kReady)
      continue;
    return false;
  }
  return true;
}

std::optional<std::string> ReadMessage(int fd, Clock::time_point deadline, bool* timedOut) {
  *timedOut = false;
  std::string head;
  if (!ReadExactly(fd, kHeadBytes, &head, deadline, timedOut)) return std::nullopt;
  std::optional<size_t> length = BodyLength(head);
  // From here the length is at most kMaxMessageBytes, which bounds what the next read allocates.
  if (!length) return std::nullopt;
  std::string body;
  if (!ReadExactly(fd, *length, &body, deadline, timedOut)) return std::nullopt;
  return body;
}

std::optional<uid_t> PeerUserId(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return std::nullopt;
  return peer.uid;
}

bool PeerIsSameUser(int fd) {
  std::optional<uid_t> uid = PeerUserId(fd);
  return uid && *uid == geteuid();
}

}  // namespace events
