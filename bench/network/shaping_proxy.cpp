/*
 * Relays TCP connections to a loopback server while imposing a link's delay and bandwidth. An
 * acceptor thread pairs each client with a new server socket in a Connection, which runs two
 * Pumps, one per direction. A Pump's reader asks the shared Link when each piece arrives and
 * queues it; its writer sleeps until then and sends it. Connections hold references to the proxy's
 * links and request counter, so they must be gone before those are.
 */
#include "bench/network/shaping_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes paced as one piece: small enough that a large answer streams out at the bandwidth rather than in
// bursts of a read's size.
constexpr size_t kPiece = 4096;

Clock::duration Milliseconds(double milliseconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(milliseconds));
}

// Returns a connected socket that the caller must close, or -1.
int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Turns off Nagle's algorithm, which could hold a small piece back beyond its scheduled time.
void NoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// With 40 ms and 20 Mbit/s, 1 connection, 10 requests and 250,000 bytes give 11 * 0.04 + 2,000,000
// / 20,000,000 = 0.54 s.
double LinkCounts::FloorSeconds(const LinkShape& shape) const {
  const double roundTrips = static_cast<double>(connections + requests);
  const double bits = 8.0 * static_cast<double>(bytesUp + bytesDown);
  return roundTrips * shape.roundTripMilliseconds / 1000 + bits / (shape.megabitsPerSecond * 1e6);
}

// One direction of the wire, shared by every connection: a piece starts once the pieces before it have gone
// out, takes its size at the bandwidth, then travels half a round trip.
class ShapingProxy::Link {
 public:
  Link(double megabitsPerSecond, Clock::duration oneWay)
      : secondsPerByte_(8.0 / (megabitsPerSecond * 1e6)), oneWay_(oneWay) {}

  // When a piece of `size` bytes, ready to go at `readyAt`, has reached the other end.
  Clock::time_point Schedule(size_t size, Clock::time_point readyAt) {
    bytes_ += size;
    std::lock_guard<std::mutex> lock(mutex_);
    // An idle link saves up no credit: a piece never starts before it is ready. At 20 Mbit/s a
    // 4096-byte piece takes about 1.64 ms, so two pieces ready together at t, with 20 ms one way,
    // arrive at about t + 21.6 and t + 23.3 ms.
    const Clock::time_point start = std::max(readyAt, freeAt_);
    freeAt_ = start + std::chrono::duration_cast<Clock::duration>(
                          std::chrono::duration<double>(secondsPerByte_ * static_cast<double>(size)));
    // The travel time is left out of freeAt_, so pieces can be under way together and only their
    // sending queues up.
    return freeAt_ + oneWay_;
  }
  Clock::duration oneWay() const { return oneWay_; }
  uint64_t bytes() const { return bytes_.load(); }
  // Leaves freeAt_ alone: pieces already scheduled still occupy the link.
  void Reset() { bytes_ = 0; }

 private:
  const double secondsPerByte_;
  const Clock::duration oneWay_;
  std::mutex mutex_;
  Clock::time_point freeAt_;  // guarded by mutex_
  std::atomic<uint64_t> bytes_{0};
};

// One accepted connection and its way to the server: in each direction a reader that takes bytes as they
// come and a writer that hands each piece on when the link has carried it.
class ShapingProxy::Connection {
 public:
  // Takes ownership of both sockets; the links and the counter must outlive it.
  Connection(int client, int server, Link& up, Link& down, std::atomic<uint64_t>& requests)
      : client_(client), server_(server), requests_(requests) {
    const Clock::time_point accepted = Clock::now();
    // The client's handshake: SYN out and SYN-ACK back before its first byte can leave.
    const Clock::time_point handshaken = accepted + 2 * up.oneWay();
    upward_ = std::make_unique<Pump>(client_, server_, up, handshaken, [this] {
      // Counts only a change of direction, so a request read in several parts counts once: reads
      // up, up, down, up make 2 requests.
      if (lastRead_.exchange(kUp) != kUp) ++requests_;
    });
    downward_ = std::make_unique<Pump>(server_, client_, down, accepted, [this] { lastRead_ = kDown; });
  }
  ~Connection() {
    // Joins the threads before the sockets close, so that none can use a descriptor number already
    // given to another socket.
    Stop();
    close(client_);
    close(server_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool finished() const { return upward_->finished() && downward_->finished(); }
  void Stop() {
    // Each pump reads one socket and writes the other, so both are shut down before either pump is
    // joined; this wakes a blocked recv or send.
    shutdown(client_, SHUT_RDWR);
    shutdown(server_, SHUT_RDWR);
    upward_->Stop();
    downward_->Stop();
  }

 private:
  static constexpr int kNone = 0, kUp = 1, kDown = 2;

  class Pump {
   public:
    Pump(int from, int to, Link& link, Clock::time_point notBefore, std::function<void()> onRead)
        : from_(from), to_(to), link_(link), notBefore_(notBefore), onRead_(std::move(onRead)) {
      reader_ = std::thread([this] { Read(); });
      writer_ = std::thread([this] { Write(); });
    }
    ~Pump() { Stop(); }
    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;

    bool finished() const { return finished_.load(); }
    // REQUIRES: the sockets are shut down, so that the reader is not blocked.
    void Stop() {
      {
        // Set under the mutex so that the writer cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
      }
      ready_.notify_all();
      if (reader_.joinable()) reader_.join();
      if (writer_.joinable()) writer_.join();
    }

   private:
    struct Piece {
      Clock::time_point arrives;
      std::string bytes;  // empty: the sender closed its side
    };

    void Read() {
      std::vector<char> buffer(1 << 16);
      Clock::time_point last = Clock::now();
      for (;;) {
        const ssize_t got = recv(from_, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        const Clock::time_point now = Clock::now();
        if (got <= 0) {
          // End of stream and read errors end alike. The marker arrives no earlier than the last
          // piece, so the close cannot overtake data.
          Push({std::max(last, now + link_.oneWay()), std::string()});
          return;
        }
        onRead_();
        for (size_t at = 0; at < static_cast<size_t>(got); at += kPiece) {
          const size_t size = std::min(kPiece, static_cast<size_t>(got) - at);
          // Bytes read during the simulated handshake wait for its end: with a 40 ms round trip, a
          // request read 1 ms after the accept starts at 40 ms.
          last = link_.Schedule(size, std::max(now, notBefore_));
          Push({last, std::string(buffer.data() + at, size)});
        }
      }
    }

    void Push(Piece piece) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_.push_back(std::move(piece));
      }
      ready_.notify_all();
    }

    void Write() {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        ready_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
        // Stopping drops whatever is still queued.
        if (stopping_) break;
        Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
        // A new piece also wakes this wait, but the predicate sends it back to sleep until the
        // arrival time; true means stopping.
        if (ready_.wait_until(lock, piece.arrives, [this] { return stopping_; })) break;
        // Unlocked while sending, so that a slow receiver blocks neither the reader's Push nor
        // Stop.
        lock.unlock();
        const bool ended = piece.bytes.empty();
        const bool sent = !ended && SendAll(to_, piece.bytes);
        lock.lock();
        if (ended) {
          // Closes only this direction; the other pump can still deliver an answer.
          shutdown(to_, SHUT_WR);
          break;
        }
        if (!sent) {
          // The receiving side is gone: the sending side learns it at its next read.
          shutdown(from_, SHUT_RDWR);
          break;
        }
      }
      finished_ = true;
    }

    const int from_, to_;
    Link& link_;
    const Clock::time_point notBefore_;
    const std::function<void()> onRead_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Piece> pieces_;  // guarded by mutex_
    bool stopping_ = false;     // guarded by mutex_
    std::atomic<bool> finished_{false};
    std::thread reader_, writer_;
  };

  const int client_, server_;
  std::atomic<uint64_t>& requests_;
  // Starting at kNone makes the client's first read count as a request.
  std::atomic<int> lastRead_{kNone};
  std::unique_ptr<Pump> upward_, downward_;
};

ShapingProxy::ShapingProxy(LinkShape shape, int upstreamPort)
    : shape_(shape),
      upstreamPort_(upstreamPort),
      up_(std::make_unique<Link>(shape.megabitsPerSecond, Milliseconds(shape.roundTripMilliseconds / 2))),
      down_(std::make_unique<Link>(shape.megabitsPerSecond, Milliseconds(shape.roundTripMilliseconds / 2))) {}

ShapingProxy::~ShapingProxy() {
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept()
  // Joined before the listener is closed and the list cleared, so no connection can be added
  // afterwards.
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) close(listener_);
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared here because requests_ is declared after connections_ and would otherwise be destroyed
  // while pumps could still count in it.
  connections_.clear();
}

bool ShapingProxy::Start(std::string* error) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, so the system picks a free one, and getsockname writes it back into
  // address.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listener_, 64) != 0) {
    *error = std::string("the proxy cannot listen: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
  return true;
}

void ShapingProxy::Accept() {
  for (;;) {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // These two errors concern one call or one client. Others end the thread, as does the
      // destructor's shutdown of the listener.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int server = ConnectLoopback(upstreamPort_);
    if (server < 0) {
      close(client);
      continue;
    }
    NoDelay(client);
    NoDelay(server);
    ++connectionsCount_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished connections are dropped when the next one is accepted, which joins their threads
    // and closes their sockets.
    connections_.remove_if([](const std::unique_ptr<Connection>& c) { return c->finished(); });
    connections_.push_back(std::make_unique<Connection>(client, server, *up_, *down_, requests_));
  }
}

// The counters are read one by one, so under traffic they may not belong to the same instant.
LinkCounts ShapingProxy::counts() const {
  LinkCounts counts;
  counts.bytesUp = up_->bytes();
  counts.bytesDown = down_->bytes();
  counts.connections = connectionsCount_.load();
  counts.requests = requests_.load();
  return counts;
}

// Connections still open carry on; their later bytes and requests count, but not the connections
// themselves.
void ShapingProxy::ResetCounts() {
  up_->Reset();
  down_->Reset();
  connectionsCount_ = 0;
  requests_ = 0;
}
