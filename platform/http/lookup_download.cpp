/*
 * Runs one GET on an easy handle of its own and reports how it ended along with the bytes
 * received. Download checks the URL, sets the options and puts the handle into a SingleTransfer;
 * Drive then steps it through the multi interface, so it can apply its own deadlines between
 * steps. libcurl calls Receive from inside curl_multi_perform, on the same thread, so the Received
 * they share needs no lock: Receive stamps the time of each piece and Drive derives the next
 * deadline from it.
 */
#include "platform/http/lookup_download.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "platform/http/easy_handle.h"
#include "platform/http/exchange_setup.h"
#include "platform/http/url_text.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 20;
constexpr double kLongestLimitSeconds = 24 * 3600.0;
constexpr long kLongestPollMilliseconds = 1000;

// The cap also covers infinity and keeps the cast and the later addition to a time point from
// overflowing. 0 or -5 gives the fallback, 100000 gives 86400 seconds.
Clock::duration Limit(double seconds, double fallback) {
  if (!(seconds > 0)) seconds = fallback;  // also NaN
  seconds = std::min(seconds, kLongestLimitSeconds);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

struct Received {
  BoundedBody body;
  bool any = false;
  // Meaningful only once `any` is true; until then Drive counts from the start of the transfer.
  Clock::time_point lastRead;
};

// Never throws (an exception unwinding through libcurl would leave its handle unusable); answers 0, ending
// the transfer, past the size limit (of the decoded bytes) or when memory runs out.
size_t Receive(char* data, size_t size, size_t count, void* userdata) {
  auto& received = *static_cast<Received*>(userdata);
  const size_t length = size * count;
  // For an empty piece 0 equals the length, so libcurl does not take it as a refusal.
  if (length == 0 || AppendToBody(data, size, count, &received.body) != length) return 0;
  received.any = true;
  received.lastRead = Clock::now();
  return length;
}

// Owns a multi handle that drives one easy handle; removes it again before either goes away.
// REQUIRES: the easy handle outlives this object.
class SingleTransfer {
 public:
  explicit SingleTransfer(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
    // If adding fails, added_ stays false and the destructor frees the multi handle without
    // removing anything from it.
    added_ = multi_ != nullptr && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~SingleTransfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  SingleTransfer(const SingleTransfer&) = delete;
  SingleTransfer& operator=(const SingleTransfer&) = delete;

  bool started() const { return added_; }
  CURLM* multi() const { return multi_; }

 private:
  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
};

// The deadline moves with the data but never past the overall end. With limits of 10 s to the
// first byte, 5 s between reads and 60 s overall, it starts at 10; a piece at 8 s moves it to 13,
// and one at 58 s leaves it at 60.
DownloadEnd Drive(SingleTransfer& transfer, const Received& received, const LookupLimits& limits) {
  const Clock::time_point start = Clock::now();
  const Clock::duration firstByte = Limit(limits.firstByteSeconds, LookupLimits{}.firstByteSeconds);
  const Clock::duration betweenReads = Limit(limits.betweenReadsSeconds, LookupLimits{}.betweenReadsSeconds);
  const Clock::time_point end = start + Limit(limits.overallSeconds, LookupLimits{}.overallSeconds);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(transfer.multi(), &running) != CURLM_OK) return DownloadEnd::StreamError;
    // Nothing is running any more, so the result waits in the message queue; a queue without a
    // finished message counts as a stream error.
    if (running == 0) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(transfer.multi(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
          return message->data.result == CURLE_OK ? DownloadEnd::Completed : DownloadEnd::StreamError;
        }
      }
      return DownloadEnd::StreamError;
    }
    const Clock::time_point deadline =
        std::min(end, received.any ? received.lastRead + betweenReads : start + firstByte);
    const Clock::time_point now = Clock::now();
    // Checked after curl_multi_perform, so data that has already arrived can still extend the
    // deadline. Passing the overall end gives this same result.
    if (now >= deadline) return DownloadEnd::InactivityTimeout;
    // Rounded up and at least 1, so a remainder of 0.3 ms waits 1 ms instead of spinning; 5000 ms
    // is waited for in steps of at most 1000. Socket activity ends a wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const int wait = static_cast<int>(std::clamp<long long>(left, 1, kLongestPollMilliseconds));
    if (curl_multi_poll(transfer.multi(), nullptr, 0, wait, nullptr) != CURLM_OK)
      return DownloadEnd::StreamError;
  }
}

LookupResult Download(const std::string& url, const LookupLimits& limits) {
  LookupResult result;
  if (!IsHttpUrl(url)) return result;
  EasyHandle easy;
  if (!easy.valid()) return result;

  HeaderLines lines;
  HeaderList headers;  // of the answer, to tell a decoded body
  std::string problem;
  if (!BuildHeaderLines({{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}, false, lines,
                        problem)) {
    return result;
  }
  Received received;
  received.body.limit = limits.maxBytes;
  received.body.handle = easy.get();
  received.body.headers = &headers;
  received.body.decodes = limits.compressAnswers;
  OptionSetter set(easy.get());
  ApplyTransportOptions(set, limits.caBundle);
  ApplyAnswerEncoding(set, limits.compressAnswers);
  // The lookup answers with client secrets: a redirect may not take it off TLS.
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTPHEADER, lines.get());
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_WRITEFUNCTION, &Receive);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&received));
  // Receive bounds the decoded bytes and refuses an announced length above the limit on its first piece.
  set(CURLOPT_HEADERFUNCTION, &CollectHeaderLine);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&headers));
  if (set.result() != CURLE_OK) return result;

  // Declared last, so it is destroyed first: the easy handle leaves the multi handle while the
  // header lines and buffers it points to still exist.
  SingleTransfer transfer(easy.get());
  if (!transfer.started()) return result;
  result.end = Drive(transfer, received, limits);
  // Handed over however the transfer ended, so with any end but Completed this may be only part of
  // the body.
  result.bytes = std::move(received.body.bytes);
  return result;
}

}  // namespace

LookupResult LookupDownload(const std::string& url, const LookupLimits& limits) {
  try {
    return Download(url, limits);
  } catch (const std::bad_alloc&) {
    return LookupResult{std::string(), DownloadEnd::StreamError};
  }
}

}  // namespace http
