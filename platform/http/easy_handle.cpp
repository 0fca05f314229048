/*
 * Ties each curl handle to an error buffer, installed at construction and again by Reset, which
 * Describe reads after a failure.
 */
#include "platform/http/easy_handle.h"

#include "platform/http/curl_global.h"

namespace http {

EasyHandle::EasyHandle() {
  EnsureCurlGlobal();
  handle_ = curl_easy_init();
  // A handle without its error buffer is dropped, so valid() covers both failures.
  if (handle_ != nullptr && InstallErrorBuffer() != CURLE_OK) {
    curl_easy_cleanup(handle_);
    handle_ = nullptr;
  }
}

EasyHandle::~EasyHandle() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

CURLcode EasyHandle::Reset() {
  curl_easy_reset(handle_);
  return InstallErrorBuffer();
}

CURLcode EasyHandle::InstallErrorBuffer() {
  // Otherwise Describe could report an earlier transfer's text.
  error_.fill('\0');
  return curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_.data());
}

std::string EasyHandle::Describe(CURLcode code) const {
  std::string text(error_.data());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text.empty() ? std::string(curl_easy_strerror(code)) : text;
}

HeaderLines::~HeaderLines() {
  curl_slist_free_all(list_);
}

bool HeaderLines::Append(const std::string& line) {
  // Null means failure with the old list intact; storing it directly in list_ would leak those
  // lines.
  curl_slist* grown = curl_slist_append(list_, line.c_str());
  if (grown == nullptr) return false;
  list_ = grown;
  return true;
}

}  // namespace http
