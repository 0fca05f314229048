/*
 * Makes request ids, keeps one for the current write key and puts an id into a URL's query.
 */
#include "qbo/request_id.h"

#include "platform/uuid/uuid.h"

std::string NewRequestId() {
  return platform::NewUuid();
}

// "u?a=1#f" with id "7" gives "u?a=1&requestid=7#f"; behind the '#' it would not be part of the
// query.
std::string WithRequestId(const std::string& url, const std::string& id) {
  const size_t fragment = url.find('#');
  std::string base = url.substr(0, fragment);
  base += base.find('?') == std::string::npos ? "?" : "&";
  base += "requestid=" + id;
  if (fragment != std::string::npos) base += url.substr(fragment);
  return base;
}

const std::string& KeptRequestId::For(const std::string& key) {
  if (id_.empty() || key != key_) {
    key_ = key;
    id_ = NewRequestId();
  }
  return id_;
}

void KeptRequestId::Forget() {
  key_.clear();
  id_.clear();
}
