// Exchanges of many threads at once on one session: they run at the same time (the server counts how many
// it holds at once), each answer reaches its own caller, kept-alive connections are reused, and one thread's
// failures leave the others' exchanges alone. File fetches and lookups run at once the same way.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "local_servers.h"
#include "platform/http/fetch_to_file.h"
#include "platform/http/lookup_download.h"
#include "platform/http/session.h"
#include "platform/http/url_error.h"
#include "tests/support/scratch_dir.h"

namespace {

using http_test::ScriptedServer;

// A keep-alive HTTP/1.1 server of raw sockets, a thread for each connection, that holds the requests of each
// round until `gathered` have arrived (or a moment passed), then answers them all, each with its own body (a
// GET: what follows "n=" in its target). A GET of /cookie/?n=NAME=VALUE is answered at once, setting that
// cookie, with the Cookie header it carried as the body. It keeps the most requests it ever held at once.
// Meant for `gathered` callers that each make one exchange at a time. (Raw sockets rather than httplib, whose
// server is a library ThreadSanitizer does not see into, and whose listen backlog of 5 drops some of 8
// connection attempts made at once.)
class GatheringServer {
 public:
  explicit GatheringServer(int gathered) : gathered_(gathered) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(listener_, 64) != 0)
      throw std::runtime_error("GatheringServer: cannot listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~GatheringServer() {
    shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept()
    acceptor_.join();
    close(listener_);
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int connection : connections_) shutdown(connection, SHUT_RDWR);  // wakes the blocked recv()s
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();  // without the lock, which a last Gather() may want
    for (int connection : connections_) close(connection);
  }
  GatheringServer(const GatheringServer&) = delete;
  GatheringServer& operator=(const GatheringServer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int mostAtOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostAtOnce_;
  }
  size_t connectionsSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
  }

 private:
  void Accept() {
    for (;;) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.push_back(connection);
      threads_.emplace_back([this, connection] { Serve(connection); });
    }
  }

  void Serve(int connection) {
    std::string received;
    char buffer[4096];
    for (;;) {
      const size_t headEnd = received.find("\r\n\r\n");
      if (headEnd == std::string::npos) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        received.append(buffer, static_cast<size_t>(got));
        continue;
      }
      const std::string head = received.substr(0, headEnd);
      const size_t field = head.find("\r\nContent-Length: ");
      const size_t bodyLength = field == std::string::npos ? 0 : std::stoul(head.substr(field + 18));
      while (received.size() < headEnd + 4 + bodyLength) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        received.append(buffer, static_cast<size_t>(got));
      }
      std::string body = received.substr(headEnd + 4, bodyLength);
      received.erase(0, headEnd + 4 + bodyLength);
      std::string extra;
      if (head.rfind("GET ", 0) == 0) {
        const std::string target = head.substr(4, head.find(' ', 4) - 4);
        const size_t n = target.find("n=");
        body = n == std::string::npos ? "" : target.substr(n + 2);
        if (target.rfind("/cookie/", 0) == 0) {
          // Cookies without gathering: sets "n" as a cookie, and answers with the cookies sent.
          extra = "Set-Cookie: " + body + "; Path=/\r\n";
          const size_t cookie = head.find("\r\nCookie: ");
          body = cookie == std::string::npos
                     ? ""
                     : head.substr(cookie + 10, head.find("\r\n", cookie + 2) - cookie - 10);
        }
      }
      if (extra.empty()) Gather();
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + extra +
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      if (send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
        return;
    }
  }

  void Gather() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inHandlers_;
    mostAtOnce_ = std::max(mostAtOnce_, inHandlers_);
    const int round = round_;
    // A round that does not fill in time is released as it stands, so that a caller held up elsewhere costs
    // the others a moment, not a round each.
    if (++arrived_ == gathered_ ||
        !gatheredAll_.wait_for(lock, std::chrono::milliseconds(250), [&] { return round_ != round; })) {
      if (round_ == round) {
        arrived_ = 0;
        ++round_;
        gatheredAll_.notify_all();
      }
    }
    --inHandlers_;
  }

  const int gathered_;
  int listener_ = -1;
  int port_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable gatheredAll_;
  std::vector<int> connections_;      // guarded by mutex_
  std::vector<std::thread> threads_;  // guarded by mutex_
  int inHandlers_ = 0;
  int mostAtOnce_ = 0;
  int arrived_ = 0;  // in the present round
  int round_ = 0;
};

http::Request Echo(const std::string& url, const std::string& body) {
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.body = body;
  return request;
}

// Runs `work(t)` on `threads` threads that start together.
void OnThreads(int threads, const std::function<void(int)>& work) {
  std::atomic<bool> go{false};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      work(t);
    });
  }
  go = true;
  for (std::thread& thread : running) thread.join();
}

TEST(ConcurrentExchanges, RunAtOnceEachAnswerToItsCallerOnKeptConnections) {
  constexpr int kThreads = 8;
  constexpr int kExchanges = 12;
  GatheringServer server(kThreads);
  http::Session session;
  std::vector<int> answered(kThreads, 0);

  OnThreads(kThreads, [&](int t) {
    for (int i = 0; i < kExchanges; ++i) {
      const std::string body = "caller " + std::to_string(t) + " exchange " + std::to_string(i);
      const http::Outcome outcome = session.Exchange(Echo(server.Url("/echo"), body), http::SessionOptions{});
      if (outcome.response && outcome.response->body == body) ++answered[static_cast<size_t>(t)];
    }
  });

  EXPECT_EQ(answered, std::vector<int>(kThreads, kExchanges));
  EXPECT_EQ(server.mostAtOnce(), kThreads);
  // One connection per caller at most, kept for all its exchanges.
  EXPECT_LE(session.connectionsOpened(), static_cast<size_t>(kThreads));
  EXPECT_LE(server.connectionsSeen(), static_cast<size_t>(kThreads));
}

// One thread meets every kind of failure in turn, each followed by a good exchange, while the others'
// exchanges go on at once and all succeed.
TEST(ConcurrentExchanges, OneCallersFailuresLeaveTheOthersAlone) {
  constexpr int kGood = 6;
  constexpr int kExchanges = 8;
  GatheringServer server(kGood);
  GatheringServer plain(1);  // answers at once
  ScriptedServer cut({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"});
  ScriptedServer hang({ScriptedServer::kHold});
  ScriptedServer large({"HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'z')});
  const std::string refused = "http://127.0.0.1:" + std::to_string(http_test::UnusedPort()) + "/x";
  struct Failure {
    std::string url;
    long urlCode;  // 0: the time limit passes
  };
  const Failure failures[] = {
      {refused, http::kUrlErrorCannotConnectToHost},
      {cut.Url("/x"), http::kUrlErrorNetworkConnectionLost},
      {hang.Url("/x"), 0},
      {large.Url("/x"), http::kUrlErrorDataLengthExceedsMaximum},
  };
  http::Session session;
  std::vector<int> answered(kGood, 0);
  std::vector<std::string> failed;

  OnThreads(kGood + 1, [&](int t) {
    if (t == kGood) {
      http::SessionOptions options;
      options.maxResponseBytes = 16 * 1024;
      for (const Failure& failure : failures) {
        options.timeoutSeconds = failure.urlCode == 0 ? 0.25 : 10;
        http::Request request;
        request.url = failure.url;
        const http::Outcome outcome = session.Exchange(request, options);
        const long code = outcome.error ? http::ToUrlError(*outcome.error).code : 0;
        if (outcome.response || code != failure.urlCode)
          failed.push_back(failure.url + " did not fail as meant");
        request.url = plain.Url("/ping?n=pong");
        const http::Outcome next = session.Exchange(request, options);
        if (!next.response || next.response->body != "pong") failed.push_back("no pong after " + failure.url);
      }
      return;
    }
    for (int i = 0; i < kExchanges; ++i) {
      const std::string body = std::to_string(t) + "/" + std::to_string(i);
      const http::Outcome outcome = session.Exchange(Echo(server.Url("/echo"), body), http::SessionOptions{});
      if (outcome.response && outcome.response->body == body) ++answered[static_cast<size_t>(t)];
    }
  });

  EXPECT_EQ(answered, std::vector<int>(kGood, kExchanges));
  EXPECT_EQ(server.mostAtOnce(), kGood);
  EXPECT_TRUE(failed.empty()) << failed.front();
}

// Callers that each alternate exchanges with cookies (each caller its own cookie) and without: an exchange
// with cookies, which run one at a time, sees its caller's cookie, and no exchange without cookies sends one.
TEST(ConcurrentExchanges, CookiesStayWithTheExchangesThatAskForThem) {
  constexpr int kCallers = 8;
  constexpr int kExchanges = 8;
  GatheringServer server(1);
  http::Session session;
  std::vector<int> right(kCallers, 0);

  OnThreads(kCallers, [&](int t) {
    const std::string cookie = "caller" + std::to_string(t) + "=" + std::to_string(t);
    for (int i = 0; i < kExchanges; ++i) {
      http::Request request;
      request.url = server.Url("/cookie/?n=" + cookie);
      request.noCookies = i % 2 == 1;
      const http::Outcome outcome = session.Exchange(request, http::SessionOptions{});
      if (!outcome.response) continue;
      const std::string& sent = outcome.response->body;
      const bool fine = request.noCookies ? sent.empty() : (i == 0 || sent.find(cookie) != std::string::npos);
      if (fine) ++right[static_cast<size_t>(t)];
    }
  });

  EXPECT_EQ(right, std::vector<int>(kCallers, kExchanges));
}

// File fetches and lookups of many threads at once, each to its own destination and with its own answer.
TEST(ConcurrentExchanges, FetchesAndLookupsRunAtOnce) {
  constexpr int kThreads = 6;
  GatheringServer server(kThreads);
  ScratchDir dir;
  std::vector<int> right(kThreads, 0);

  OnThreads(kThreads, [&](int t) {
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(t) + "-" + std::to_string(i);
      const std::string path = dir.File("file-" + n);
      const http::FetchResult fetched =
          http::FetchToFile(server.Url("/echo?n=" + n), path, http::FetchOptions{});
      if (fetched.moved && http_test::ReadFile(path) == n) ++right[static_cast<size_t>(t)];
      const http::LookupResult looked =
          http::LookupDownload(server.Url("/echo?n=" + n), http::LookupLimits{});
      if (looked.end == http::DownloadEnd::Completed && looked.bytes == n) ++right[static_cast<size_t>(t)];
    }
  });

  EXPECT_EQ(right, std::vector<int>(kThreads, 8));
  EXPECT_EQ(server.mostAtOnce(), kThreads);
}

}  // namespace
