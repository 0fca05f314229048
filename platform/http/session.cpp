#include "platform/http/session.h"

#include <memory>
#include <new>
#include <utility>

#include "platform/http/curl_global.h"
#include "platform/http/exchange_setup.h"
#include "platform/http/url_text.h"

namespace http {
namespace {

constexpr long kDefaultTimeoutSeconds = 30;
// Handles kept for later exchanges, each with its live connections: more than the callers that usually run at
// once (the service allows 10 requests in flight per company).
constexpr size_t kMostIdleHandles = 16;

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

Session::Session() : pool_(kMostIdleHandles) {
  EnsureCurlGlobal();
}

Outcome Session::Exchange(const Request& request, const SessionOptions& options) {
  try {
    std::unique_lock<std::mutex> cookies(cookieExchanges_, std::defer_lock);
    if (!request.noCookies) cookies.lock();
    std::unique_ptr<EasyHandle> easy = pool_.Take();
    if (!easy->valid()) return Failure(CURLE_FAILED_INIT, request, "could not create a transfer handle");
    Outcome outcome = Perform(*easy, request, options);
    // A handle libcurl no longer accepts is not kept: a later exchange starts on a fresh one.
    const bool refused = outcome.error && (outcome.error->code == CURLE_FAILED_INIT ||
                                           outcome.error->code == CURLE_RECURSIVE_API_CALL);
    if (!refused) pool_.GiveBack(std::move(easy));
    return outcome;
  } catch (const std::bad_alloc&) {
    return Failure(CURLE_OUT_OF_MEMORY, request, "out of memory");
  } catch (...) {
    return Failure(CURLE_FAILED_INIT, request, "unexpected failure");
  }
}

Outcome Session::Perform(EasyHandle& easy, const Request& request, const SessionOptions& options) {
  if (const CURLcode reset = easy.Reset(); reset != CURLE_OK) {
    return Failure(reset, request,
                   std::string("could not prepare the transfer: ") + curl_easy_strerror(reset));
  }
  ResetWhenDone resetWhenDone(easy);

  const bool postWithoutBody = !request.body && request.method == "POST";
  static const std::string kNoBytes;
  const std::string* body = request.body ? &*request.body : (postWithoutBody ? &kNoBytes : nullptr);

  HeaderLines lines;
  std::string problem;
  if (!BuildHeaderLines(request.headers, body != nullptr, lines, problem)) {
    return Failure(CURLE_BAD_FUNCTION_ARGUMENT, request, problem);
  }

  Response response;
  BoundedBody received;
  received.limit = options.maxResponseBytes;
  received.handle = easy.get();
  received.headers = &response.headers;
  received.decodes = options.compressAnswers;
  OptionSetter set(easy.get());
  ApplyTransportOptions(set, options.caBundle);
  ApplyAnswerEncoding(set, options.compressAnswers);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_TIMEOUT_MS, TimeoutMilliseconds(options.timeoutSeconds, kDefaultTimeoutSeconds));
  set(CURLOPT_HTTPHEADER, lines.get());
  // The limit is applied by AppendToBody, to the decoded bytes (CURLOPT_MAXFILESIZE compares the announced,
  // encoded length).
  set(CURLOPT_WRITEFUNCTION, &AppendToBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&received));
  set(CURLOPT_HEADERFUNCTION, &CollectHeaderLine);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&response.headers));
  if (body != nullptr) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(CURLOPT_POSTFIELDS, body->data());
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // DNS answers and TLS sessions come from the share; so does the cookie store, which attaching the share
  // switches on: an exchange without cookies switches it off again (the stored cookies stay).
  if (share_.valid()) set(CURLOPT_SHARE, share_.get());
  if (request.noCookies) {
    set(CURLOPT_COOKIEFILE, nullptr);
  } else {
    if (!share_.valid()) set.Fail(CURLE_OUT_OF_MEMORY);
    set(CURLOPT_COOKIEFILE, "");
  }
  if (set.result() != CURLE_OK) {
    return Failure(set.result(), request,
                   std::string("could not set a transfer option: ") + curl_easy_strerror(set.result()));
  }

  const CURLcode code = curl_easy_perform(easy.get());
  long connects = 0;
  if (curl_easy_getinfo(easy.get(), CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
    connectionsOpened_ += static_cast<size_t>(connects);
  }
  if (!request.noCookies) {
    // Detaches the store so later exchanges without cookies neither send nor store any; the
    // shared cookies stay. (curl_easy_reset alone would leak libcurl's list of cookie files.)
    if (const CURLcode detached = curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, nullptr);
        detached != CURLE_OK) {
      return Failure(detached, request,
                     std::string("could not detach the cookie store: ") + curl_easy_strerror(detached));
    }
  }

  if (code == CURLE_OPERATION_TIMEDOUT) return Outcome{};
  if (received.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return Failure(CURLE_FILESIZE_EXCEEDED, request,
                   "the answer is larger than the limit of " + std::to_string(received.limit) + " bytes");
  }
  if (received.outOfMemory) return Failure(CURLE_OUT_OF_MEMORY, request, "out of memory for the answer");
  if (code != CURLE_OK) {
    Outcome failed = Failure(code, request, easy.Describe(code));
    long osErrno = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno) == CURLE_OK)
      failed.error->osErrno = osErrno;
    return failed;
  }
  if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK)
    response.status = 0;
  response.body = std::move(received.bytes);
  Outcome outcome;
  outcome.response = std::move(response);
  return outcome;
}

}  // namespace http
