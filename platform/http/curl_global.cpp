#include "platform/http/curl_global.h"

#include <curl/curl.h>

namespace http {
namespace {

class CurlGlobal {
 public:
  CurlGlobal() : code_(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
  ~CurlGlobal() {
    if (code_ == CURLE_OK) curl_global_cleanup();
  }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;

 private:
  CURLcode code_;
};

}  // namespace

void EnsureCurlGlobal() {
  // Function-local statics that call this from their constructor are destroyed before it.
  static CurlGlobal global;
}

}  // namespace http
