// Exchanges of many threads at once on one session: they run at the same time (the server counts how many
// it holds at once), each answer reaches its own caller, kept-alive connections are reused, and one thread's
// failures leave the others' exchanges alone. File fetches and lookups run at once the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local_servers.h"
#include "platform/http/fetch_to_file.h"
#include "platform/http/lookup_download.h"
#include "platform/http/session.h"
#include "platform/http/url_error.h"

namespace {

using http_test::LocalServer;
using http_test::ScriptedServer;

// A server that holds the requests of each round until `gathered` have arrived (or a moment passed), then
// answers them all, each with its own body (GET: the parameter n). It keeps the most requests it ever held at
// once. Meant for `gathered` callers that each make one exchange at a time.
class GatheringServer {
 public:
  explicit GatheringServer(int gathered) : gathered_(gathered) {
    // Every caller keeps its connection alive on a thread of the server's own: more threads than callers.
    server_.server().new_task_queue = [gathered] {
      return new httplib::ThreadPool(static_cast<size_t>(2 * gathered + 4));
    };
    server_.server().Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
      Gather();
      response.set_content(request.body, "text/plain");
    });
    server_.server().Get("/echo", [this](const httplib::Request& request, httplib::Response& response) {
      Gather();
      response.set_content(request.get_param_value("n"), "text/plain");
    });
    server_.Start();
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  int mostAtOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostAtOnce_;
  }
  size_t connectionsSeen() const { return server_.connectionsSeen(); }

 private:
  void Gather() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inHandlers_;
    mostAtOnce_ = std::max(mostAtOnce_, inHandlers_);
    const int round = round_;
    // A round that does not fill in time is released as it stands, so that a caller held up elsewhere (a
    // connection attempt the server's short listen backlog dropped is sent again after a second) costs the
    // others a moment, not a round each.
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
  LocalServer server_;
  std::mutex mutex_;
  std::condition_variable gatheredAll_;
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
  LocalServer plain;
  plain.server().Get("/ping", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("pong", "text/plain");
  });
  plain.Start();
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
        request.url = plain.Url("/ping");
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

// File fetches and lookups of many threads at once, each to its own destination and with its own answer.
TEST(ConcurrentExchanges, FetchesAndLookupsRunAtOnce) {
  constexpr int kThreads = 6;
  GatheringServer server(kThreads);
  http_test::TempDir dir;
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
