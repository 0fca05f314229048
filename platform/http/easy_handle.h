#pragma once

#include <curl/curl.h>

#include <array>
#include <string>

namespace http {

// Owns one CURL easy handle and the error buffer libcurl writes into.
// A handle whose creation failed is kept as invalid; callers check valid() and report it.
class EasyHandle {
 public:
  EasyHandle();
  ~EasyHandle();
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;

  bool valid() const { return handle_ != nullptr; }
  CURL* get() const { return handle_; }

  // Restores every option to its default (live connections, DNS and TLS session caches survive)
  // and re-installs the error buffer. REQUIRES: valid().
  CURLcode Reset();

  // libcurl's detailed text of the last failure, or its generic text for `code` when the
  // buffer is empty. Never holds request headers or bodies: libcurl does not put them there.
  std::string Describe(CURLcode code) const;

 private:
  CURLcode InstallErrorBuffer();

  CURL* handle_;
  std::array<char, CURL_ERROR_SIZE> error_{};
};

// Owns a curl_slist of header lines.
class HeaderLines {
 public:
  HeaderLines() = default;
  ~HeaderLines();
  HeaderLines(const HeaderLines&) = delete;
  HeaderLines& operator=(const HeaderLines&) = delete;

  // False when libcurl could not allocate the line; the list is then unchanged.
  bool Append(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Applies options to a handle and remembers the first curl_easy_setopt that failed; once one
// failed the rest are skipped, so a transfer is never started half-configured.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* handle) : handle_(handle) {}

  template <typename T>
  void operator()(CURLoption option, T value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(handle_, option, value);
  }
  void Fail(CURLcode code) {
    if (result_ == CURLE_OK) result_ = code;
  }
  CURLcode result() const { return result_; }

 private:
  CURL* handle_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace http
