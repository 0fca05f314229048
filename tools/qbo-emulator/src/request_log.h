// Counters and the recent requests that tests inspect.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qbo_emulator {

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Of the answer, once it is made: its content coding and the bytes of its body as sent.
  std::string encoding = "identity";
  size_t bytes_sent = 0;
  unsigned long long id = 0;  // given by record()
};

// Thread-safe. Keeps the last `capacity` requests; bodies are cut at 1 MiB.
class RequestLog {
 public:
  explicit RequestLog(size_t capacity = 2000) : capacity_(capacity) {}

  // Keeps a request; returns the id that answered() takes.
  unsigned long long record(LoggedRequest request);
  // Notes how request `id` was answered; nothing when it has left the record.
  void answered(unsigned long long id, const std::string& encoding, size_t bytes_sent);
  // The last `count` requests as a JSON array, oldest first: {"method","path","query","headers","body",
  // "encoding","bytesSent"}.
  std::string last_as_json(size_t count);
  void clear();

  void count_request() { ++requests_; }
  void count_connection() { ++connections_; }
  long long requests() const { return requests_; }
  long long connections() const { return connections_; }

 private:
  size_t capacity_;
  std::mutex mutex_;
  std::deque<LoggedRequest> entries_;
  unsigned long long next_id_ = 1;
  std::atomic<long long> requests_{0};
  std::atomic<long long> connections_{0};
};

}  // namespace qbo_emulator
