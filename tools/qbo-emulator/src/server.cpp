#include "tools/qbo-emulator/src/server.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/api_router.h"
#include "tools/qbo-emulator/src/compression.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

constexpr size_t kWorkerThreads = 64;
constexpr size_t kMaxPayload = 256u << 20;
const char kOriginalContentType[] = "X-Qbo-Emulator-Content-Type";
const char kOriginalAcceptEncoding[] = "X-Qbo-Emulator-Accept-Encoding";

// Counts every accepted connection: the server hands each one to the queue exactly once.
class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(size_t threads, RequestLog& log) : pool_(threads), log_(log) {}
  void enqueue(std::function<void()> fn) override {
    log_.count_connection();
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  RequestLog& log_;
};

int socket_port(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Shuts down the accepted sockets whose local port is `local_port` and, unless `peer_port` is -1, whose peer
// port is `peer_port`. The library still owns and closes them; shutting down only makes their reads and
// writes fail at once.
void shutdown_connections(int local_port, int peer_port) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return;
  while (dirent* entry = readdir(fds)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_storage peer{}, local{};
    socklen_t peer_len = sizeof peer, local_len = sizeof local;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (socket_port(local) == local_port && (peer_port == -1 || socket_port(peer) == peer_port)) {
      shutdown(fd, SHUT_RDWR);
      if (peer_port != -1) break;
    }
  }
  closedir(fds);
}

// Closes the connection a request came on without answering, so the client sees the connection end.
void drop_connection(const httplib::Request& req) {
  shutdown_connections(req.local_port, req.remote_port);
}

// The realm of an API path ("/sandbox/v3/company/{realm}/…"), or "" for any other path.
std::string api_realm(const std::string& path) {
  for (const char* environment : {"/sandbox/v3/company/", "/production/v3/company/"}) {
    if (path.compare(0, std::strlen(environment), environment) != 0) continue;
    size_t start = std::strlen(environment);
    size_t slash = path.find('/', start);
    return slash == std::string::npos ? "" : path.substr(start, slash - start);
  }
  return "";
}

LoggedRequest describe(const httplib::Request& req) {
  LoggedRequest logged;
  logged.method = req.method;
  logged.path = req.path;
  size_t q = req.target.find('?');
  logged.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  std::string original = req.get_header_value(kOriginalContentType);
  for (const auto& header : req.headers) {
    if (header.first == kOriginalContentType || header.first.compare(0, 7, "REMOTE_") == 0 ||
        header.first.compare(0, 6, "LOCAL_") == 0)
      continue;
    if (header.first == kOriginalAcceptEncoding) {
      logged.headers.emplace_back("Accept-Encoding", header.second);
    } else if (!original.empty() && EqualsIgnoreAsciiCase(header.first, "Content-Type")) {
      logged.headers.emplace_back(header.first, original);
    } else {
      logged.headers.emplace_back(header.first, header.second);
    }
  }
  logged.body = req.body;
  return logged;
}

// Answers a request outside /_emulator/ through the limit on requests in flight and the injected faults;
// false when its connection was dropped instead.
bool answer_guarded(EmulatorState& state, const Routes::Handler& inner, const httplib::Request& req,
                    httplib::Response& res) {
  // A request holds its realm's place from here until it is answered, through any injected delay.
  InFlightScope in_flight(state.in_flight, api_realm(req.path));
  if (!in_flight.admitted()) {
    res.status = 429;
    res.set_content(throttle_xml(state.clock.format(state.clock.now_ms(), true)), "application/xml");
    return true;
  }
  InjectedFault fault;
  if (state.faults.take(&fault)) {
    switch (fault.kind) {
      case InjectedFault::Kind::kDelay:
        std::this_thread::sleep_for(
            std::chrono::milliseconds(static_cast<long long>(fault.delay_seconds * 1000)));
        break;
      case InjectedFault::Kind::kDrop:
        if (fault.after_handling) inner(req, res);
        drop_connection(req);
        res.status = 500;
        return false;
      case InjectedFault::Kind::kThrottle:
        res.status = 429;
        res.set_content(throttle_xml(state.clock.format(state.clock.now_ms(), true)), "application/xml");
        return true;
      case InjectedFault::Kind::kAnswer:
        res.status = fault.status;
        res.set_content(fault.body, fault.content_type.c_str());
        return true;
    }
  }
  inner(req, res);
  return true;
}

}  // namespace

bool EmulatorServer::init(const ServerOptions& options, std::string* error) {
  if (!options.config_path.empty() && !load_config(options.config_path, &state_.config, error)) return false;
  state_.data_dir = options.data_dir;
  if (!state_.store.load_directory(options.data_dir, state_.clock.zone(), error)) return false;
  state_.throttle.set_limits(state_.config.requests_per_minute, state_.config.batch_requests_per_minute);
  state_.in_flight.set_limit(state_.config.concurrent_requests);
  if (!options.tls_cert.empty() || !options.tls_key.empty()) {
    auto tls = std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str());
    if (!tls->is_valid()) {
      *error = "cannot use the TLS certificate " + options.tls_cert + " and key " + options.tls_key;
      return false;
    }
    server_ = std::move(tls);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  wire_routes();
  return true;
}

void EmulatorServer::wire_routes() {
  httplib::Server& s = *server_;
  EmulatorState& state = state_;
  s.new_task_queue = [&state] { return new CountingQueue(kWorkerThreads, state.log); };
  s.set_keep_alive_max_count(1000000);
  s.set_keep_alive_timeout(30);
  s.set_payload_max_length(kMaxPayload);
  s.set_tcp_nodelay(true);
  // Runs before the body is read: a multipart body is kept whole (the library would otherwise take it apart
  // itself), with its real Content-Type moved aside for the upload handler.
  s.set_pre_routing_handler([&state](const httplib::Request& req, httplib::Response&) {
    state.log.count_request();
    auto& mutable_req = const_cast<httplib::Request&>(req);
    std::string type = req.get_header_value("Content-Type");
    if (ToLowerAscii(type).find("multipart/form-data") != std::string::npos) {
      mutable_req.headers.erase("Content-Type");
      mutable_req.set_header("Content-Type", "application/octet-stream");
      mutable_req.set_header(kOriginalContentType, type);
    }
    // The library would compress on its own, by rules not the service's; the handlers do (compression.h).
    if (req.has_header("Accept-Encoding")) {
      std::string accepted = req.get_header_value("Accept-Encoding");
      mutable_req.headers.erase("Accept-Encoding");
      mutable_req.set_header(kOriginalAcceptEncoding, accepted);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Every answer carries a transaction id as the service's do; JSON success answers name their charset.
  s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("intuit_tid", "1-" + random_hex(8) + "-" + random_hex(24));
    if (res.status < 400 && res.get_header_value("Content-Type") == "application/json") {
      res.headers.erase("Content-Type");
      res.set_header("Content-Type", "application/json;charset=utf-8");
    }
  });
  s.set_exception_handler([&state](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content(
        "<IntuitResponse xmlns=\"http://schema.intuit.com/finance/v3\" time=\"" +
            state.clock.format(state.clock.now_ms(), true) +
            "\"><Fault type=\"SystemFault\"><Error code=\"10000\"><Message>An application error has "
            "occurred while processing your request</Message><Detail>System Failure Error: internal "
            "error</Detail></Error></Fault></IntuitResponse>",
        "application/xml");
  });

  Routes control(s, [](Routes::Handler inner) -> Routes::Handler {
    return [inner](const httplib::Request& req, httplib::Response& res) {
      inner(req, res);
      compress_answer(req.get_header_value(kOriginalAcceptEncoding), req.path, res);
    };
  });
  register_control_routes(control, state);
  // Every route outside /_emulator/ is recorded, with how it was answered, and subject to injected faults.
  Routes guarded(s, [&state](Routes::Handler inner) -> Routes::Handler {
    return [&state, inner](const httplib::Request& req, httplib::Response& res) {
      unsigned long long entry = state.log.record(describe(req));
      if (answer_guarded(state, inner, req, res)) {
        Encoding encoding = compress_answer(req.get_header_value(kOriginalAcceptEncoding), req.path, res);
        state.log.answered(entry, encoding_name(encoding), res.body.size());
      }
    };
  });
  register_api_routes(guarded, state);
  register_oauth_routes(guarded, state);
  guarded.Get(R"(/_files/([A-Za-z0-9]+)/.*)", [&state](const httplib::Request& req, httplib::Response& res) {
    serve_download(state, req.matches[1], res);
  });
}

int EmulatorServer::bind(int port) {
  int bound = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                        : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound > 0) port_ = bound;
  if (bound > 0)
    state_.base_url = std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(bound);
  return bound;
}

bool EmulatorServer::listen() {
  return server_->listen_after_bind();
}

void EmulatorServer::stop() {
  server_->stop();
  // Kept-alive connections would otherwise hold their workers, and so the shutdown, for the idle time-out.
  if (port_ > 0) shutdown_connections(port_, -1);
}

}  // namespace qbo_emulator
