// The receiving side of the channel: a listening socket at <event folder>/<pid>.sock, a registry entry
// naming the process's bundle identifier, and the handlers by event class and id. Only peers of this
// process's own user are served; others are disconnected unread.
//
// Not thread-safe: one thread opens it, polls fd() and calls ProcessPending(); handlers run on that thread,
// one event at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/events/apple_event.h"

namespace events {

// Fills `reply` and answers a status (kNoErr when the event was handled).
using Handler = std::function<int32_t(const AppleEvent& event, AppleEvent* reply)>;

class Receiver {
 public:
  Receiver() = default;
  ~Receiver() { Close(); }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  void AddHandler(FourCharCode eventClass, FourCharCode eventId, Handler handler);

  // Starts listening and registers `bundleId`; false with `error` set.
  bool Open(const std::string& bundleId, std::string* error);
  // Stops listening and withdraws the registry entry.
  void Close();

  // The listening socket, to wait on for readability; -1 while closed.
  int fd() const { return fd_; }
  // Accepts every waiting connection and serves its one event. Never blocks for long: a peer that does not
  // send its event within readSeconds is dropped.
  void ProcessPending(double readSeconds = 1.0);

  // Connections refused because the peer was another user, since Open.
  int refusedPeers() const { return refused_; }

 private:
  void Serve(int connection, double readSeconds);

  std::map<std::pair<FourCharCode, FourCharCode>, Handler> handlers_;
  int fd_ = -1;
  int refused_ = 0;
  std::string socketPath_;
  std::string entryPath_;
};

}  // namespace events
