#include "qbo/request_id.h"

#include "platform/uuid/uuid.h"

std::string WithRequestId(const std::string& url) {
  const size_t fragment = url.find('#');
  std::string base = url.substr(0, fragment);
  base += base.find('?') == std::string::npos ? "?" : "&";
  base += "requestid=" + platform::NewUuid();
  if (fragment != std::string::npos) base += url.substr(fragment);
  return base;
}
