/*
 * Performs exchanges one at a time on a single easy handle, which keeps its connections from one
 * to the next. Exchange serialises the callers and turns exceptions into error outcomes. Perform
 * resets the handle, sets the options from the request, runs the blocking transfer and sorts its
 * end into a response, an error or, for a timeout, an outcome with neither. The cookie store is
 * attached only for exchanges that use cookies and is detached again before the result is judged.
 */
#include "platform/http/session.h"

#include <new>

#include "platform/http/curl_global.h"
#include "platform/http/exchange_setup.h"
#include "platform/http/url_text.h"

namespace http {
namespace {

// Applies when timeoutSeconds is below 1: 0 or -3 gives 30 seconds.
constexpr long kDefaultTimeoutSeconds = 30;

Outcome Failure(CURLcode code, const Request& request, const std::string& what) {
  Outcome outcome;
  outcome.error =
      PlatformError{static_cast<long>(code), DescribeTarget(request.method, request.url) + ": " + what};
  return outcome;
}

// Leaves the handle without pointers into a finished exchange's request and header list; the
// next exchange resets again and checks that.
class ResetWhenDone {
 public:
  explicit ResetWhenDone(EasyHandle& easy) : easy_(easy) {}
  ~ResetWhenDone() { easy_.Reset(); }
  ResetWhenDone(const ResetWhenDone&) = delete;
  ResetWhenDone& operator=(const ResetWhenDone&) = delete;

 private:
  EasyHandle& easy_;
};

}  // namespace

Session& Session::Shared() {
  EnsureCurlGlobal();
  static Session* const shared = new Session();  // never destroyed: callers may run during exit
  return *shared;
}

Session::Session() {
  EnsureCurlGlobal();
}

Outcome Session::Exchange(const Request& request, const SessionOptions& options) {
  try {
    // Held for the whole transfer, so other callers queue here; that wait does not count towards
    // their timeoutSeconds, which starts with the transfer.
    std::lock_guard<std::mutex> lock(mutex_);
    return Perform(request, options);
  } catch (const std::bad_alloc&) {
    return Failure(CURLE_OUT_OF_MEMORY, request, "out of memory");
  } catch (...) {
    return Failure(CURLE_FAILED_INIT, request, "unexpected failure");
  }
}

Outcome Session::Perform(const Request& request, const SessionOptions& options) {
  if (!easy_.valid()) return Failure(CURLE_FAILED_INIT, request, "could not create a transfer handle");
  if (const CURLcode reset = easy_.Reset(); reset != CURLE_OK) {
    return Failure(reset, request,
                   std::string("could not prepare the transfer: ") + curl_easy_strerror(reset));
  }
  // Created only after the checked reset, so each return below, failures included, clears the
  // handle.
  ResetWhenDone resetWhenDone(easy_);

  const bool postWithoutBody = !request.body && request.method == "POST";
  static const std::string kNoBytes;
  // A POST without a body is sent with an empty one. `body` points to the request's own string or
  // to the static, and both outlive the transfer.
  const std::string* body = request.body ? &*request.body : (postWithoutBody ? &kNoBytes : nullptr);

  HeaderLines lines;
  std::string problem;
  if (!BuildHeaderLines(request.headers, body != nullptr, lines, problem)) {
    return Failure(CURLE_BAD_FUNCTION_ARGUMENT, request, problem);
  }

  Response response;
  OptionSetter set(easy_.get());
  ApplyTransportOptions(set, options.caBundle);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_TIMEOUT, options.timeoutSeconds >= 1 ? options.timeoutSeconds : kDefaultTimeoutSeconds);
  set(CURLOPT_HTTPHEADER, lines.get());
  set(CURLOPT_WRITEFUNCTION, &AppendToString);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&response.body));
  set(CURLOPT_HEADERFUNCTION, &CollectHeaderLine);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&response.headers));
  // libcurl reads the body in place and does not copy it. The explicit size lets it contain zero
  // bytes.
  if (body != nullptr) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(CURLOPT_POSTFIELDS, body->data());
    // CURLOPT_POSTFIELDS makes the request a POST, so a PUT with a body needs its own method name
    // set over that.
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.noCookies) {
    // The store lives in the share handle; the exchange's handle only borrows it.
    if (!cookies_.valid()) set.Fail(CURLE_OUT_OF_MEMORY);
    set(CURLOPT_SHARE, cookies_.get());
    set(CURLOPT_COOKIEFILE, "");
  }
  if (set.result() != CURLE_OK) {
    return Failure(set.result(), request,
                   std::string("could not set a transfer option: ") + curl_easy_strerror(set.result()));
  }

  const CURLcode code = curl_easy_perform(easy_.get());
  long connects = 0;
  // A reused connection reports 0 here: two exchanges in a row over one connection add 1, then 0.
  // Failed transfers are counted too.
  if (curl_easy_getinfo(easy_.get(), CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
    connectionsOpened_ += static_cast<size_t>(connects);
  }
  if (!request.noCookies) {
    // Detaches the store so later exchanges without cookies neither send nor store any; the
    // shared cookies stay. (curl_easy_reset alone would leak libcurl's list of cookie files.)
    if (const CURLcode detached = curl_easy_setopt(easy_.get(), CURLOPT_COOKIEFILE, nullptr);
        detached != CURLE_OK) {
      // Comes before `code` is looked at, so a failed detach replaces the transfer's own result,
      // even a complete answer.
      return Failure(detached, request,
                     std::string("could not detach the cookie store: ") + curl_easy_strerror(detached));
    }
  }

  // Whatever part of the answer arrived before the timeout is dropped with `response`.
  if (code == CURLE_OPERATION_TIMEDOUT) return Outcome{};
  if (code != CURLE_OK) return Failure(code, request, easy_.Describe(code));
  if (curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK)
    response.status = 0;
  Outcome outcome;
  outcome.response = std::move(response);
  return outcome;
}

}  // namespace http
