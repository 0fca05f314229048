#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace http {

// Owns a share handle that every exchange of a session attaches to: the DNS cache, the TLS sessions (so a
// new connection to a known host resumes its session instead of a full handshake) and the in-memory cookie
// store of the exchanges that want cookies (which the session runs one at a time). Safe for easy handles on
// many threads at once: libcurl takes one lock per kind of data through the callbacks installed here. The
// connection cache is not shared: libcurl does not support sharing it between concurrent threads, so each
// easy handle keeps its own live connections. REQUIRES: no easy handle still uses it when it is destroyed.
class TransportShare {
 public:
  TransportShare();
  ~TransportShare();
  TransportShare(const TransportShare&) = delete;
  TransportShare& operator=(const TransportShare&) = delete;

  bool valid() const { return share_ != nullptr; }
  CURLSH* get() const { return share_; }

 private:
  static void Lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* self);
  static void Unlock(CURL* handle, curl_lock_data data, void* self);
  std::mutex& MutexFor(curl_lock_data data);

  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
  CURLSH* share_;
};

}  // namespace http
