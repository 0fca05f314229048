// Everything one running emulator holds, shared by its handlers.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "tools/qbo-emulator/src/answered_writes.h"
#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/config.h"
#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/fault_injection.h"
#include "tools/qbo-emulator/src/faults.h"
#include "tools/qbo-emulator/src/in_flight.h"
#include "tools/qbo-emulator/src/request_log.h"
#include "tools/qbo-emulator/src/throttle.h"
#include "tools/qbo-emulator/src/token_registry.h"

namespace qbo_emulator {

// A temporary download URL of an attachment.
struct DownloadLink {
  std::string environment;
  std::string realm_id;
  std::string attachable_id;
  int64_t expires_ms = 0;
  long long lifetime_seconds = 0;  // as signed into the URL (X-Amz-Expires)
};

struct EmulatorState {
  EmulatorConfig config;
  Clock clock;
  std::string data_dir;
  std::string base_url;  // "http://127.0.0.1:PORT" (https with TLS), set once the port is bound

  // Guards store, tokens, downloads and seed_serial. Handlers hold it for the whole of their work so that
  // every request sees and leaves a consistent company.
  std::mutex mutex;
  EntityStore store;
  TokenRegistry tokens;
  std::map<std::string, DownloadLink> downloads;
  long long seed_serial = 0;
  AnsweredWrites answered_writes;  // under mutex

  FaultInjector faults;  // own lock
  RequestLog log;        // own lock
  Throttle throttle;     // own lock
  InFlight in_flight;    // own lock
};

// Writes `answer` into `res`, taking its body rather than copying it.
inline void send_answer(httplib::Response& res, ApiAnswer answer) {
  res.status = answer.status;
  res.set_content("", 0, answer.content_type);
  res.body = std::move(answer.body);
}

// Issues a temporary download URL for an attachment. REQUIRES: state.mutex held.
std::string make_download_url(EmulatorState& state, const std::string& environment,
                              const std::string& realm_id, const std::string& attachable_id,
                              const std::string& file_name);

// Registers handlers on a server, passing each through `wrap` first (recording, fault injection).
class Routes {
 public:
  using Handler = httplib::Server::Handler;
  using Wrap = std::function<Handler(Handler)>;
  Routes(httplib::Server& server, Wrap wrap) : server_(server), wrap_(std::move(wrap)) {}
  void Get(const std::string& pattern, Handler handler) { server_.Get(pattern, wrap_(std::move(handler))); }
  void Post(const std::string& pattern, Handler handler) { server_.Post(pattern, wrap_(std::move(handler))); }
  void Delete(const std::string& pattern, Handler handler) {
    server_.Delete(pattern, wrap_(std::move(handler)));
  }

 private:
  httplib::Server& server_;
  Wrap wrap_;
};

// Routes of the accounting API under /production and /sandbox.
void register_api_routes(Routes& server, EmulatorState& state);
// The token endpoint, discovery documents, authorization, lookup, redirect and migration pages.
void register_oauth_routes(Routes& server, EmulatorState& state);
// Test control under /_emulator/.
void register_control_routes(Routes& server, EmulatorState& state);

}  // namespace qbo_emulator
