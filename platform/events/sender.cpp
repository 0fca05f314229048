/*
 * Delivers one event over a fresh Unix-domain connection and turns the outcome into a status code.
 * A single deadline, fixed before connecting, covers writing the request and reading the reply
 * together, so a slow write leaves less time for the answer. The Connection object closes the
 * socket whichever way Send returns.
 */
#include "platform/events/sender.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/events/event_folder.h"
#include "platform/events/socket_io.h"
#include "platform/events/wire_format.h"

namespace events {
namespace {

std::atomic<int32_t> g_nextReturnId{1};

// 120 ticks give 120 * 1000 / 60 = 2000 ms from now, and kDefaultTimeout (-1) becomes 3600 ticks,
// that is 60000 ms. kNoTimeout is negative too, so it has to be tested first.
Clock::time_point DeadlineFor(long ticks) {
  if (ticks == kNoTimeout) return Clock::time_point::max();
  if (ticks < 0) ticks = 60 * kTicksPerSecond;
  return Clock::now() + std::chrono::milliseconds(ticks * 1000 / kTicksPerSecond);
}

class Connection {
 public:
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  // kNoErr, kProcessNotFound or kPeerRefused. The socket is looked for in every event folder of this
  // user; one left by a dead process of the same id refuses the connection, and the search goes on.
  int32_t Open(pid_t pid) {
    if (pid <= 0) return kProcessNotFound;
    for (const std::string& folder : EventFolders()) {
      std::string path = SocketPath(folder, pid);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The path and its terminating null must both fit in sun_path; a folder whose path is too
      // long is skipped.
      if (path.size() >= sizeof address.sun_path) continue;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      if (fd_ >= 0) close(fd_);
      // Non-blocking, because WriteAll and ReadMessage keep to their deadline by polling whenever
      // a call would block.
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd_ < 0) return kProcessNotFound;
      int rc;
      do {
        rc = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
      } while (rc != 0 && errno == EINTR);
      // The failed socket stays in fd_ until the next round or the destructor closes it.
      if (rc != 0) continue;
      // The request carries client secrets: the listener must be our own user too.
      if (!PeerIsSameUser(fd_)) return kPeerRefused;
      return kNoErr;
    }
    return kProcessNotFound;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

int32_t Send(const Address& to, AppleEvent event, SendMode mode, long timeoutTicks, AppleEvent* reply) {
  if (reply != nullptr) *reply = AppleEvent();
  if (event.returnId == 0) event.returnId = g_nextReturnId.fetch_add(1);
  auto deadline = DeadlineFor(timeoutTicks);
  Connection connection;
  int32_t opened = connection.Open(to.pid);
  if (opened != kNoErr) return opened;
  Request request{std::move(event), mode == SendMode::kWaitReply};
  if (!WriteAll(connection.fd(), EncodeRequest(request), deadline)) {
    // WriteAll says only that it failed, so the clock decides whether that counts as a timeout.
    return Clock::now() >= deadline ? kTimeout : kConnectionInvalid;
  }
  if (mode == SendMode::kNoReply) return kNoErr;
  bool timedOut = false;
  std::optional<std::string> body = ReadMessage(connection.fd(), deadline, &timedOut);
  if (!body) return timedOut ? kTimeout : kConnectionInvalid;
  std::optional<Reply> decoded = DecodeReply(*body);
  if (!decoded) return kConnectionInvalid;
  if (reply != nullptr) *reply = std::move(decoded->event);
  return decoded->status;
}

}  // namespace events
