// One qbo-emulator process on loopback for a test, tool or benchmark program, and plain HTTP calls to its
// control routes. The one launcher of the tree: tests, tools and benchmarks all start the emulator through
// it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct HttpAnswer {
  long status = 0;  // 0: no answer
  std::string body;
};

// A plain GET (no body) or POST of `body` to `url`; `caBundle` trusts that certificate for https.
HttpAnswer HttpCall(const std::string& method, const std::string& url, const std::string& body = "",
                    const std::string& caBundle = "");

class EmulatorProcess {
 public:
  // How long Stop() waits by default for the program to end on SIGTERM before it kills it.
  static constexpr std::chrono::milliseconds kPromptStop{300};

  EmulatorProcess() = default;
  ~EmulatorProcess() { Stop(); }
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // The program Start() runs: the build's own unless set. REQUIRES: not started.
  void set_binary(const std::string& path) { binary_ = path; }
  // Trusts the certificate in `path` for https; set it before Start() when the emulator serves TLS
  // (--tls-cert), since Start() reads the settings over the emulator's own scheme.
  void set_caBundle(const std::string& path) { caBundle_ = path; }

  // Starts the program on a free port (extra arguments such as --tls-cert go after it) and reads its
  // settings, after ending any earlier run; false with a reason. Its standard output goes to a file of its
  // own folder (a temporary one, removed by Stop()).
  bool Start(const std::vector<std::string>& extraArgs, std::string* error);
  // Ends the program with SIGTERM, and with SIGKILL when it has not ended within `grace`; removes its folder.
  // The server lingers over idle keep-alive connections (the plug-in keeps its own open) and holds no state
  // worth a graceful end, so the default grace is short. Answers the exit status when the program ended by
  // itself, -1 when it had to be killed or was not running.
  int Stop(std::chrono::milliseconds grace = kPromptStop);

  bool running() const { return pid_ > 0; }
  const std::string& baseURL() const { return baseURL_; }
  // The QUILLMARK_ settings of GET /_emulator/config.
  const std::map<std::string, std::string>& settings() const { return settings_; }

  HttpAnswer Get(const std::string& path) const { return HttpCall("GET", baseURL_ + path, "", caBundle_); }
  HttpAnswer Post(const std::string& path, const std::string& body) const {
    return HttpCall("POST", baseURL_ + path, body, caBundle_);
  }

 private:
  bool Spawn(const std::vector<std::string>& args, std::string* error);
  bool WaitForPort(const std::string& portFile, std::string* port, std::string* error);
  bool ReadSettings(std::string* error);

  std::string binary_;  // "": the build's own
  pid_t pid_ = -1;
  pid_t owner_ = -1;  // the process that started it: a forked child that ends leaves the emulator alone
  std::string dir_;
  std::string baseURL_;
  std::string caBundle_;
  std::map<std::string, std::string> settings_;
};
