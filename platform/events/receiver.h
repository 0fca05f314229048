// The receiving side of the channel: a listening socket at <event folder>/<pid>.sock, a registry entry
// naming the process's bundle identifier, and the handlers by event class and id. Only peers of this
// process's own user are served; others are disconnected unread.
//
// Requests are gathered from every connection side by side as their bytes arrive, so a peer that connects
// and sends nothing (or half a request) holds up no other: it is dropped when its read time has passed, or
// earlier when kMaxPending connections wait and a new one comes.
//
// Not thread-safe: one thread opens it, polls fd() and calls ProcessPending(); handlers run on that thread,
// one event at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/events/apple_event.h"
#include "platform/events/pending_request.h"

namespace events {

// Fills `reply` and answers a status (kNoErr when the event was handled).
using Handler = std::function<int32_t(const AppleEvent& event, AppleEvent* reply)>;

class Receiver {
 public:
  // Connections whose request is still arriving, at most; the one waiting longest makes room for a new one.
  static constexpr size_t kMaxPending = 64;

  Receiver() = default;
  ~Receiver() { Close(); }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  void AddHandler(FourCharCode eventClass, FourCharCode eventId, Handler handler);

  // Starts listening and registers `bundleId`; false with `error` set.
  bool Open(const std::string& bundleId, std::string* error);
  // Stops listening, drops every waiting connection and withdraws the registry entry. A handler may call it.
  void Close();

  // To wait on for readability; -1 while closed. It becomes readable when a connection comes, when bytes
  // of a waiting request arrive and when a waiting request's read time has passed.
  int fd() const { return poll_; }
  // Accepts every waiting connection, takes what has arrived on each, serves each request that is whole
  // and drops the connections whose read time has passed. Never waits for a peer: a connection accepted
  // now must bring its whole request within readSeconds. A reply is written within readSeconds too.
  void ProcessPending(double readSeconds = 1.0);

  // Connections refused because the peer was another user, since Open.
  int refusedPeers() const { return refused_; }

 private:
  void AcceptWaiting(double readSeconds);
  void Serve(int connection, const std::string& body, double readSeconds);
  void DropExpired();
  // Sets the timer to the earliest read time left, or stops it.
  void ArmTimer();

  std::map<std::pair<FourCharCode, FourCharCode>, Handler> handlers_;
  int listener_ = -1;
  int poll_ = -1;   // an epoll set of the listener, the timer and every waiting connection
  int timer_ = -1;  // a timerfd
  int refused_ = 0;
  // By connection descriptor.
  std::map<int, std::unique_ptr<PendingRequest>> pending_;
  std::string socketPath_;
  std::string entryPath_;
};

}  // namespace events
