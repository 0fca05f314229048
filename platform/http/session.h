#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/http/handle_pool.h"
#include "platform/http/transport_share.h"
#include "platform/http/types.h"

namespace http {

// One HTTPS session whose connections are kept alive and reused: sequential exchanges with one host share
// one TCP connection and one TLS handshake. Exchanges of different threads run at the same time, each on an
// easy handle of its own taken from a pool; the handles share DNS answers, TLS sessions and cookies, and each
// keeps the connections it opened for the exchanges after it. Only exchanges with cookies wait for one
// another: libcurl does not support one cookie store used by concurrent transfers.
class Session {
 public:
  // The plug-in's one session; created on first use and kept until process exit.
  static Session& Shared();

  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends one request and waits for its outcome: an answer of any HTTP status (never judged here), a platform
  // error, or neither when `options.timeoutSeconds` passed first; the transfer is then abandoned, so a late
  // answer can never appear. Never throws, and the session stays usable for the next exchange after any
  // failure. Any thread; exchanges of other threads neither wait for this one nor see its results.
  Outcome Exchange(const Request& request, const SessionOptions& options);

  // TCP connections opened so far by this session. Any thread.
  size_t connectionsOpened() const { return connectionsOpened_.load(); }

 private:
  Outcome Perform(EasyHandle& easy, const Request& request, const SessionOptions& options);

  TransportShare share_;  // outlives every handle of pool_
  HandlePool pool_;
  std::mutex cookieExchanges_;  // held for the whole of an exchange with cookies
  std::atomic<size_t> connectionsOpened_{0};
};

}  // namespace http
