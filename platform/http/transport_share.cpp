/*
 * Owns a libcurl share handle through which the easy handles attached to it use the same cookies,
 * DNS answers and TLS sessions. libcurl calls Lock and Unlock around its access to that data and
 * passes back the object registered as user data. MutexFor then picks the mutex by kind, so a DNS
 * lookup need not wait for the cookies.
 */
#include "platform/http/transport_share.h"

#include "platform/http/curl_global.h"

namespace http {

TransportShare::TransportShare() {
  EnsureCurlGlobal();
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  bool set = curl_share_setopt(share_, CURLSHOPT_USERDATA, static_cast<void*>(this)) == CURLSHE_OK &&
             curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TransportShare::Lock) == CURLSHE_OK &&
             curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TransportShare::Unlock) == CURLSHE_OK;
  for (curl_lock_data data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    set = set && curl_share_setopt(share_, CURLSHOPT_SHARE, data) == CURLSHE_OK;
  }
  // All or nothing: a share set up only in part is freed and share_ stays null.
  if (!set) {
    curl_share_cleanup(share_);
    share_ = nullptr;
  }
}

TransportShare::~TransportShare() {
  if (share_ != nullptr) curl_share_cleanup(share_);
}

std::mutex& TransportShare::MutexFor(curl_lock_data data) {
  // libcurl names only kinds below CURL_LOCK_DATA_LAST; anything else shares the first lock.
  const auto index = static_cast<size_t>(data);
  return mutexes_[index < mutexes_.size() ? index : 0];
}

void TransportShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<TransportShare*>(self)->MutexFor(data).lock();
}

void TransportShare::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<TransportShare*>(self)->MutexFor(data).unlock();
}

}  // namespace http
