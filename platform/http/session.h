#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/easy_handle.h"
#include "platform/http/types.h"

namespace http {

struct SessionOptions {
  double timeoutSeconds = 30;           // whole exchange, fractions allowed; not above 0: the default of 30
  std::string caBundle;                 // PEM file of trusted certificates; empty: the system store
  size_t maxResponseBytes = 64u << 20;  // a longer answer body fails with CURLE_FILESIZE_EXCEEDED; 0: none
};

// One HTTPS session whose connections are kept alive and reused: sequential exchanges with one
// host share one TCP connection and one TLS handshake. Exchanges are serialised by a mutex, so a
// second calling thread waits for the first.
class Session {
 public:
  // The plug-in's one session; created on first use and kept until process exit.
  static Session& Shared();

  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends one request and waits for its outcome: an answer of any HTTP status (never judged
  // here), a platform error, or neither when `options.timeoutSeconds` passed first; the
  // transfer is then abandoned, so a late answer can never appear. Never throws, and the session
  // stays usable for the next exchange after any failure.
  Outcome Exchange(const Request& request, const SessionOptions& options);

  // TCP connections opened so far by this session. Any thread.
  size_t connectionsOpened() const { return connectionsOpened_.load(); }

 private:
  Outcome Perform(const Request& request, const SessionOptions& options);

  std::mutex mutex_;
  CookieShare cookies_;               // guarded by mutex_; outlives easy_
  std::unique_ptr<EasyHandle> easy_;  // guarded by mutex_; replaced when libcurl refuses to reuse it
  std::atomic<size_t> connectionsOpened_{0};
};

}  // namespace http
