// A TCP proxy on loopback that makes the way to a server look like a real network: every byte is delayed by
// half the round-trip time in each direction and paced at the link's bandwidth (one link each way, shared by
// all connections), and a new connection costs a round trip before its first byte goes up, as a TCP
// handshake does. It counts what crosses it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct LinkShape {
  double roundTripMilliseconds = 40;
  double megabitsPerSecond = 20;
};

// What crossed the proxy since it started or was last reset.
struct LinkCounts {
  uint64_t bytesUp = 0;    // client to server
  uint64_t bytesDown = 0;  // server to client
  uint64_t connections = 0;
  // Turns of a conversation: each time a connection's client sends after it last received (or first), one
  // request that waits a round trip for its answer.
  uint64_t requests = 0;

  // The least time these counts can take on the link: a round trip for every connection (its handshake) and
  // every request, and the bytes of both directions at the bandwidth.
  double FloorSeconds(const LinkShape& shape) const;
};

class ShapingProxy {
 public:
  ShapingProxy(LinkShape shape, int upstreamPort);
  ~ShapingProxy();
  ShapingProxy(const ShapingProxy&) = delete;
  ShapingProxy& operator=(const ShapingProxy&) = delete;

  // Listens on a free loopback port; false with a reason.
  bool Start(std::string* error);
  int port() const { return port_; }

  LinkCounts counts() const;
  void ResetCounts();

 private:
  class Link;
  class Connection;

  void Accept();

  const LinkShape shape_;
  const int upstreamPort_;
  int listener_ = -1;
  int port_ = -1;
  std::unique_ptr<Link> up_, down_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;  // guarded by mutex_
  std::atomic<uint64_t> connectionsCount_{0};
  std::atomic<uint64_t> requests_{0};
};
