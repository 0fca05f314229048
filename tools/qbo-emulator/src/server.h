// The emulator's HTTP(S) server: binds 127.0.0.1, wires the routes, applies injected faults.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "tools/qbo-emulator/src/state.h"

namespace qbo_emulator {

struct ServerOptions {
  int port = 0;  // 0 picks a free port
  std::string data_dir;
  std::string tls_cert;  // both or neither
  std::string tls_key;
  std::string config_path;
};

class EmulatorServer {
 public:
  // Loads settings and data; false with a reason when either cannot be read.
  bool init(const ServerOptions& options, std::string* error);
  // Binds 127.0.0.1 on `port` (0: a free one); returns the bound port, or -1.
  int bind(int port);
  // Serves until stop() is called from another thread.
  bool listen();
  // Stops listening and ends open connections; listen() then returns. Callable from any thread, once
  // running() is true (before that there is nothing to stop).
  void stop();
  bool running() const { return server_ && server_->is_running(); }
  const std::string& base_url() const { return state_.base_url; }

 private:
  void wire_routes();

  EmulatorState state_;
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
};

}  // namespace qbo_emulator
