/*
 * Reads URLs with libcurl's own parser, so the text shown in errors and the http(s) check follow
 * the same reading of a URL. Each call builds its own handle and frees it on return.
 */
#include "platform/http/url_text.h"

#include <curl/curl.h>

#include <memory>

namespace http {
namespace {

// Counted in bytes before the "..." is added, so a shortened URL takes 515.
constexpr size_t kLongestShownUrl = 512;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, TextDeleter>;

// Null when the handle cannot be allocated or libcurl refuses the text. With flags 0 no scheme is
// guessed, so "example.com/a" gives null.
UrlHandle Parse(const std::string& url) {
  UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
  return parsed;
}

std::string Shorten(std::string text) {
  if (text.size() > kLongestShownUrl) text = text.substr(0, kLongestShownUrl) + "...";
  return text;
}

}  // namespace

std::string DescribeTarget(const std::string& method, const std::string& url) {
  std::string shown;
  if (UrlHandle parsed = Parse(url)) {
    // A null value removes the part; both must go before the URL is put together again below.
    curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
    char* text = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) == CURLUE_OK) shown = CurlText(text).get();
  } else {
    // Unparsable text may still carry credentials after "//"; show only what precedes an "@".
    shown = url.substr(0, url.find('@'));
  }
  return method + " " + Shorten(shown);
}

bool IsHttpUrl(const std::string& url) {
  UrlHandle parsed = Parse(url);
  if (!parsed) return false;
  char* scheme = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  CurlText owned(scheme);
  const std::string text(owned.get());
  return text == "http" || text == "https";
}

}  // namespace http
