/*
 * Provides the loopback servers and file helpers the HTTP tests share. LocalServer runs an httplib
 * server on a thread of its own and tells connections apart by client port; ScriptedServer works
 * on bare sockets, taking one connection at a time, recording its request and playing the script.
 * What the server threads share with the test is guarded by a mutex in each class, and both
 * destructors stop and join their thread before the members go.
 */
#include "local_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

// httplib's server is a system library built without ThreadSanitizer: a static it makes lazily is read by
// its worker threads after a synchronisation inside the library that ThreadSanitizer cannot see, so that
// the first requests two workers take at once are reported as a race within the library. Races with a frame
// in that library are not the code under test; every other report still stops the run.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}

namespace http_test {
namespace {

// Loopback traffic must never be routed through a proxy from the environment.
class DirectLoopback : public ::testing::Environment {
 public:
  void SetUp() override {
    // Both spellings are set, since libcurl looks for either; the final 1 replaces a value that is
    // already there.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }
};
// Registered while static objects are initialised, so SetUp() runs before the first test.
// GoogleTest owns the object and deletes it; the variable exists only to make the call.
const auto* const kDirectLoopback = ::testing::AddGlobalTestEnvironment(new DirectLoopback);

// Returns a bound socket that does not listen yet and stores its port. The port in the zeroed
// address is 0, which asks the system for a free one, and getsockname() then tells which it chose.
// The caller must close the descriptor; on failure it is closed here before the throw.
int BoundLoopbackSocket(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

LocalServer::LocalServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
  // Lets one connection carry up to 1,000 requests, so that a test sending many in a row does not
  // see the server close it halfway.
  server_->set_keep_alive_max_count(1000);
  server_->set_tcp_nodelay(true);
  // Called for each request before its route is looked up. Returning Unhandled lets routing go on;
  // the set keeps one entry per client port, so 100 requests on one connection count as 1.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard<std::mutex> lock(mutex_);
    clientPorts_.insert(request.remote_port);
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

// A server that was never started has no thread to stop or join.
LocalServer::~LocalServer() {
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

// Binding comes before the thread starts, so the port is known, and Url() usable, as soon as this
// returns.
void LocalServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("LocalServer: bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the loop runs; the socket already accepts connections meanwhile.
  while (!server_->is_running()) std::this_thread::yield();
}

std::string LocalServer::Url(const std::string& path, const std::string& scheme,
                             const std::string& host) const {
  return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

size_t LocalServer::connectionsSeen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clientPorts_.size();
}

// A step is compared with these as a whole, so neither text can be sent as a step of its own.
const std::string ScriptedServer::kHold = "<hold>";
const std::string ScriptedServer::kPause = "<pause>";

ScriptedServer::ScriptedServer(std::vector<std::string> steps, std::string exceptWhen,
                               std::string exceptAnswer)
    : steps_(std::move(steps)), exceptWhen_(std::move(exceptWhen)), exceptAnswer_(std::move(exceptAnswer)) {
  listener_ = BoundLoopbackSocket(port_);
  if (listen(listener_, 16) != 0) {
    close(listener_);
    throw std::runtime_error("listen");
  }
  // Started last, when the listener is ready, because Serve() uses it at once.
  thread_ = std::thread([this] { Serve(); });
}

// The flag is set under the lock so that a step waiting in kHold cannot miss it between its check
// and its sleep. The listener is closed only after the join, while no thread can still be using
// the descriptor.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept()
  thread_.join();
  close(listener_);
}

std::string ScriptedServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Connections are served strictly one after another, so one that is held keeps later ones waiting.
// The loop ends when accept fails, as it does after the shutdown, or when stopping_ is found set
// after an answer.
void ScriptedServer::Serve() {
  for (;;) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    Answer(connection);
    close(connection);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
  }
}

std::vector<std::string> ScriptedServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Reads until the blank line and then the announced body have arrived: with the blank line at
// position 100 and a length of 5, that takes 100 + 4 + 5 = 109 bytes. If the client closes
// earlier, the request is neither recorded nor answered.
void ScriptedServer::Answer(int connection) {
  std::string received;
  char buffer[4096];
  size_t headEnd = std::string::npos;
  size_t bodyLength = 0;
  while (headEnd == std::string::npos || received.size() < headEnd + 4 + bodyLength) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<size_t>(got));
    if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
      const size_t field = received.find("\r\nContent-Length: ");
      // 18 is the length of the text searched for, and stoul stops at the line break after the
      // digits. Checking the position against headEnd keeps the same words in a body from being
      // taken for the header.
      if (field != std::string::npos && field < headEnd) bodyLength = std::stoul(received.substr(field + 18));
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(received);
  }
  // Without the check for empty text every request would match, since an empty string is found in
  // any line.
  if (!exceptWhen_.empty() &&
      received.substr(0, received.find("\r\n")).find(exceptWhen_) != std::string::npos) {
    send(connection, exceptAnswer_.data(), exceptAnswer_.size(), MSG_NOSIGNAL);
    return;
  }
  for (const std::string& step : steps_) {
    if (step == kPause) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      continue;
    }
    if (step == kHold) {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait(lock, [this] { return stopping_; });
      return;
    }
    // MSG_NOSIGNAL turns writing to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test process. A client that has gone away simply ends the script.
    if (send(connection, step.data(), step.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(step.size())) return;
  }
}

// The port is free once the socket is closed but not reserved, so use it soon after the call.
int UnusedPort() {
  int port = -1;
  close(BoundLoopbackSocket(port));
  return port;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace http_test
