// One qbo-emulator process on loopback for a test or benchmark program, and plain HTTP calls to its control
// routes.
#pragma once

#include <sys/types.h>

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
  EmulatorProcess() = default;
  ~EmulatorProcess() { Stop(); }
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // Starts the binary on a free port (extra arguments such as --tls-cert go after it); false with a reason.
  bool Start(const std::vector<std::string>& extraArgs, std::string* error);
  void Stop();

  const std::string& baseURL() const { return baseURL_; }
  // The QUILLMARK_ settings of GET /_emulator/config.
  const std::map<std::string, std::string>& settings() const { return settings_; }

  HttpAnswer Get(const std::string& path) const { return HttpCall("GET", baseURL_ + path, "", caBundle_); }
  HttpAnswer Post(const std::string& path, const std::string& body) const {
    return HttpCall("POST", baseURL_ + path, body, caBundle_);
  }
  void set_caBundle(const std::string& path) { caBundle_ = path; }

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string baseURL_;
  std::string caBundle_;
  std::map<std::string, std::string> settings_;
};
