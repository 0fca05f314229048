#include "platform/events/receiver.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/events/event_folder.h"
#include "platform/events/process_identity.h"
#include "platform/events/socket_io.h"
#include "platform/events/wire_format.h"

namespace events {

void Receiver::AddHandler(FourCharCode eventClass, FourCharCode eventId, Handler handler) {
  handlers_[{eventClass, eventId}] = std::move(handler);
}

bool Receiver::Open(const std::string& bundleId, std::string* error) {
  Close();
  std::optional<std::string> folder = EventFolder(error);
  if (!folder) return false;
  pid_t self = getpid();
  std::optional<uint64_t> started = ProcessStartTime(self);
  if (!started) {
    *error = "cannot read this process's start time";
    return false;
  }
  std::string socketPath = SocketPath(*folder, self);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) {
    *error = "the socket path is too long: " + socketPath;
    return false;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // A socket file under our own process id can only be left over by a dead process of the same id.
  unlink(socketPath.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    *error = "listen on " + socketPath + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  // The entry is written whole and renamed into place, so a reader never sees half of it, and only after
  // the socket listens, so a process found by its entry can be sent to at once.
  std::string entryPath = EntryPath(*folder, self);
  std::string temporary = entryPath + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << bundleId << "\n" << *started << "\n";
    if (!out.flush()) {
      *error = "cannot write " + temporary;
      close(fd);
      unlink(socketPath.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), entryPath.c_str()) != 0) {
    *error = "cannot register " + entryPath + ": " + std::strerror(errno);
    close(fd);
    unlink(socketPath.c_str());
    unlink(temporary.c_str());
    return false;
  }
  fd_ = fd;
  socketPath_ = socketPath;
  entryPath_ = entryPath;
  refused_ = 0;
  return true;
}

void Receiver::Close() {
  if (fd_ < 0) return;
  unlink(entryPath_.c_str());
  unlink(socketPath_.c_str());
  close(fd_);
  fd_ = -1;
}

void Receiver::ProcessPending(double readSeconds) {
  while (fd_ >= 0) {
    int connection = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more waiting
    }
    Serve(connection, readSeconds);
    close(connection);
  }
}

void Receiver::Serve(int connection, double readSeconds) {
  // Replies carry tokens and requests carry client secrets: another user's process gets nothing.
  if (!PeerIsSameUser(connection)) {
    ++refused_;
    return;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(readSeconds * 1000));
  bool timedOut = false;
  std::optional<std::string> body = ReadMessage(connection, deadline, &timedOut);
  if (!body) return;
  std::optional<Request> request = DecodeRequest(*body);
  if (!request) return;
  Reply reply;
  reply.event.eventClass = Code("aevt");
  reply.event.eventId = Code("ansr");
  reply.event.returnId = request->event.returnId;
  auto it = handlers_.find({request->event.eventClass, request->event.eventId});
  if (it == handlers_.end()) {
    reply.status = kEventNotHandled;
  } else {
    // A handler runs inside the caller's event loop (C code for the GUI toolkit): nothing may unwind
    // through it.
    try {
      reply.status = it->second(request->event, &reply.event);
    } catch (...) {
      reply.event.params.clear();
      reply.status = kEventFailed;
    }
  }
  if (request->wantsReply) WriteAll(connection, EncodeReply(reply), deadline + std::chrono::seconds(1));
}

}  // namespace events
