#include "qbo/request_id.h"

#include "platform/uuid/uuid.h"

std::string WithRequestId(const std::string& url) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "requestid=" + platform::NewUuid();
}
