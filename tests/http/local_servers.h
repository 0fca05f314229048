#pragma once

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

// An httplib server on 127.0.0.1 at a free port, running on its own thread from Start() until
// destruction. It counts the TCP connections it has served requests on.
// REQUIRES: handlers are registered on server() before Start().
class LocalServer {
 public:
  explicit LocalServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>());
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& server() { return *server_; }
  void Start();
  std::string Url(const std::string& path, const std::string& scheme = "http",
                  const std::string& host = "127.0.0.1") const;
  size_t connectionsSeen() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::set<int> clientPorts_;
};

// A raw TCP server on 127.0.0.1 that answers every connection with the same script: it reads
// the request (head, and a body of its Content-Length), then sends each step in turn. A step
// equal to kHold waits until the server is destroyed, kPause waits a moment; after the last step
// the connection is closed. It keeps every request exactly as received. A request whose first line
// holds `exceptWhen` is instead answered with `exceptAnswer` (sent whole, then the connection closes).
class ScriptedServer {
 public:
  static const std::string kHold;
  static const std::string kPause;

  explicit ScriptedServer(std::vector<std::string> steps, std::string exceptWhen = "",
                          std::string exceptAnswer = "");
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string Url(const std::string& path) const;
  std::vector<std::string> requests();

 private:
  void Serve();
  void Answer(int connection);

  std::vector<std::string> steps_;
  std::string exceptWhen_;
  std::string exceptAnswer_;
  int listener_ = -1;
  int port_ = -1;
  std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (connections to it are refused).
int UnusedPort();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace http_test
