// qbo-emulator [--port N] [--port-file F] [--data DIR] [--tls-cert F --tls-key F] [--config F]
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tools/qbo-emulator/src/data_location.h"
#include "tools/qbo-emulator/src/server.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: qbo-emulator [--port N] [--port-file F] [--data DIR] [--tls-cert F --tls-key F] "
               "[--config F]\n");
}

// Writes the port next to `path` and renames it into place, so a reader never sees a partial file.
bool write_port_file(const std::string& path, int port) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) return false;
    out << port << "\n";
    if (!out) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  qbo_emulator::ServerOptions options;
  std::string port_file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    bool ok = true;
    if (arg == "--port") {
      ok = value(&text);
      char* end = nullptr;
      long port = ok ? std::strtol(text.c_str(), &end, 10) : -1;
      ok = ok && *end == '\0' && port >= 0 && port <= 65535;
      options.port = static_cast<int>(port);
    } else if (arg == "--port-file") {
      ok = value(&port_file);
    } else if (arg == "--data") {
      ok = value(&options.data_dir);
    } else if (arg == "--tls-cert") {
      ok = value(&options.tls_cert);
    } else if (arg == "--tls-key") {
      ok = value(&options.tls_key);
    } else if (arg == "--config") {
      ok = value(&options.config_path);
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      ok = false;
    }
    if (!ok) {
      usage();
      return 2;
    }
  }
  if (options.data_dir.empty()) {
    std::string tried;
    options.data_dir = qbo_emulator::find_data_dir(qbo_emulator::running_executable(), &tried);
    if (options.data_dir.empty()) {
      std::fprintf(stderr, "qbo-emulator: no data folder found (looked at %s); give --data DIR\n",
                   tried.c_str());
      return 2;
    }
  }
  if (options.tls_cert.empty() != options.tls_key.empty()) {
    std::fprintf(stderr, "qbo-emulator: --tls-cert and --tls-key go together\n");
    return 2;
  }

  // Block the stop signals in every thread; one thread waits for them and stops the server.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  qbo_emulator::EmulatorServer server;
  std::string error;
  if (!server.init(options, &error)) {
    std::fprintf(stderr, "qbo-emulator: %s\n", error.c_str());
    return 1;
  }
  int port = server.bind(options.port);
  if (port <= 0) {
    std::fprintf(stderr, "qbo-emulator: cannot bind 127.0.0.1:%d\n", options.port);
    return 1;
  }
  if (!port_file.empty() && !write_port_file(port_file, port)) {
    std::fprintf(stderr, "qbo-emulator: cannot write the port file %s\n", port_file.c_str());
    return 1;
  }
  std::printf("listening on %s\n", server.base_url().c_str());
  std::fflush(stdout);

  // A stop signal that comes before listen() has begun would find nothing to stop, so the waiter waits for
  // the server to run first.
  std::atomic<bool> served_out{false};
  std::thread waiter([&server, &served_out, stop_signals] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    while (!served_out && !server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!served_out) server.stop();
  });
  bool served = server.listen();
  served_out = true;
  // listen() also ends when stop() comes from elsewhere: wake the waiter so it can be joined.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return served ? 0 : 1;
}
