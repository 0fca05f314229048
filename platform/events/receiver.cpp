#include "platform/events/receiver.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/events/event_folder.h"
#include "platform/events/process_identity.h"
#include "platform/events/wire_format.h"

namespace events {
namespace {

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

bool Watch(int set, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  return epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) == 0;
}

}  // namespace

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
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  poll_ = epoll_create1(EPOLL_CLOEXEC);
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (listener_ < 0 || poll_ < 0 || timer_ < 0) {
    *error = std::string("cannot make the channel's descriptors: ") + std::strerror(errno);
    Close();
    return false;
  }
  // A socket file under our own process id can only be left over by a dead process of the same id.
  unlink(socketPath.c_str());
  socketPath_ = socketPath;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, SOMAXCONN) != 0) {
    *error = "listen on " + socketPath + ": " + std::strerror(errno);
    Close();
    return false;
  }
  if (!Watch(poll_, listener_) || !Watch(poll_, timer_)) {
    *error = std::string("cannot watch the channel: ") + std::strerror(errno);
    Close();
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
      Close();
      return false;
    }
  }
  if (std::rename(temporary.c_str(), entryPath.c_str()) != 0) {
    *error = "cannot register " + entryPath + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    Close();
    return false;
  }
  entryPath_ = entryPath;
  refused_ = 0;
  return true;
}

void Receiver::Close() {
  pending_.clear();
  if (!entryPath_.empty()) unlink(entryPath_.c_str());
  if (!socketPath_.empty()) unlink(socketPath_.c_str());
  entryPath_.clear();
  socketPath_.clear();
  for (int* fd : {&listener_, &poll_, &timer_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void Receiver::ProcessPending(double readSeconds) {
  if (poll_ < 0) return;
  epoll_event ready[kMaxPending + 2];
  int count;
  do {
    count = epoll_wait(poll_, ready, static_cast<int>(kMaxPending + 2), 0);
  } while (count < 0 && errno == EINTR);
  std::vector<int> readable;
  for (int i = 0; i < count; ++i) {
    int fd = ready[i].data.fd;
    if (fd == timer_) {
      uint64_t expirations = 0;
      (void)!read(timer_, &expirations, sizeof expirations);
    } else if (fd != listener_) {
      readable.push_back(fd);
    }
  }
  AcceptWaiting(readSeconds);
  // Newly accepted connections are read at once too: their request may already be there.
  for (const auto& entry : pending_)
    if (std::find(readable.begin(), readable.end(), entry.first) == readable.end())
      readable.push_back(entry.first);
  for (int fd : readable) {
    if (poll_ < 0) return;  // a handler closed the receiver
    auto it = pending_.find(fd);
    if (it == pending_.end()) continue;
    PendingRequest::Progress progress = it->second->ReadAvailable();
    if (progress == PendingRequest::Progress::kWaiting) continue;
    std::unique_ptr<PendingRequest> request = std::move(it->second);
    pending_.erase(it);
    if (progress == PendingRequest::Progress::kComplete) Serve(request->fd(), request->body(), readSeconds);
  }
  if (poll_ < 0) return;
  DropExpired();
  ArmTimer();
}

void Receiver::AcceptWaiting(double readSeconds) {
  while (listener_ >= 0) {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more waiting
    }
    // Replies carry tokens and requests carry client secrets: another user's process gets nothing.
    if (!PeerIsSameUser(connection)) {
      ++refused_;
      close(connection);
      continue;
    }
    if (pending_.size() >= kMaxPending) {
      auto oldest = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
        return a.second->deadline() < b.second->deadline();
      });
      pending_.erase(oldest);
    }
    auto request = std::make_unique<PendingRequest>(connection, Clock::now() + Seconds(readSeconds));
    if (!Watch(poll_, connection)) continue;  // `request` closes it
    pending_[connection] = std::move(request);
  }
}

void Receiver::Serve(int connection, const std::string& body, double readSeconds) {
  std::optional<Request> request = DecodeRequest(body);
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
  // A reply fits the socket's buffer and goes out at once unless the peer has stopped reading; then it
  // holds the others up for readSeconds at most.
  if (request->wantsReply) WriteAll(connection, EncodeReply(reply), Clock::now() + Seconds(readSeconds));
}

void Receiver::DropExpired() {
  Clock::time_point now = Clock::now();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second->deadline() <= now)
      it = pending_.erase(it);
    else
      ++it;
  }
}

void Receiver::ArmTimer() {
  itimerspec when{};
  if (!pending_.empty()) {
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& entry : pending_) earliest = std::min(earliest, entry.second->deadline());
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - Clock::now()).count();
    left = std::max<decltype(left)>(left, 1);  // zero would stop the timer
    when.it_value.tv_sec = static_cast<time_t>(left / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(left % 1000000000);
  }
  timerfd_settime(timer_, 0, &when, nullptr);
}

}  // namespace events
