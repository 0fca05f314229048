/*
 * Sends a request and, while the answer says the request limit was reached, sleeps and sends it
 * again until a time budget from the settings would be passed. IsThrottled judges the answer, and
 * the wait comes from RetryAfterSeconds or, without a usable header, from a doubling backoff. The
 * deadline is fixed before the first send, so time spent in exchanges uses up the budget as well.
 */
#include "qbo/throttle_retry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/bundle/settings.h"
#include "platform/http/header_value.h"
#include "platform/log/log.h"

namespace {

// The longest budget taken from the setting, so that an absurd value cannot keep a script waiting for days.
constexpr double kLongestBudgetSeconds = 24 * 60 * 60;
// A Retry-After of 0 is waited as this, so that a service that keeps answering so is not hammered.
constexpr double kShortestWaitSeconds = 1;

bool CarriesThrottleFault(const std::string& body) {
  if (body.find("ThrottleExceeded") != std::string::npos) return true;
  // The number alone is not enough, since it could be ordinary data: it has to stand as a code
  // attribute or member in a body that also mentions a fault.
  const bool fault = body.find("Fault") != std::string::npos;
  return fault && (body.find("code=\"3001\"") != std::string::npos ||
                   body.find("\"code\":\"3001\"") != std::string::npos ||
                   body.find("\"code\": \"3001\"") != std::string::npos);
}

std::string SecondsText(double seconds) {
  if (seconds == std::floor(seconds)) return std::to_string(static_cast<long long>(seconds));
  // to_string gives six decimals, so 1.5 becomes "1.500000" and is trimmed to "1.5".
  std::string text = std::to_string(seconds);
  text.erase(text.find_last_not_of('0') + 1);
  return text;
}

}  // namespace

bool IsThrottled(const http::Response& response) {
  if (response.status == 429) return true;
  if (response.status >= 200 && response.status < 300) return false;
  return CarriesThrottleFault(response.body);
}

std::optional<double> RetryAfterSeconds(const http::Response& response) {
  const std::optional<std::string> value = http::HeaderValue(response.headers, "Retry-After");
  // Nine digits are at most 999999999, which fits a long even where that has 32 bits.
  if (!value || value->empty() || value->size() > 9) return std::nullopt;
  for (char c : *value)
    if (c < '0' || c > '9') return std::nullopt;
  return static_cast<double>(std::atol(value->c_str()));
}

http::Outcome ExchangeRidingThrottle(const core::Environment& environment, const http::Request& request,
                                     const http::SessionOptions& options, CompanySession* company) {
  double budget = environment.settings->GetNumber("retryThrottledSeconds", 0);
  if (!(budget > 0)) budget = 0;  // also NaN
  budget = std::min(budget, kLongestBudgetSeconds);
  core::Clock& clock = *environment.clock;
  const double deadline = clock.Now() + budget;
  double backoff = 1;
  for (int sent = 1;; ++sent) {
    environment.log->Flush();
    http::Outcome outcome;
    {
      // The slot ends with this block, before the sleep, so a waiting request does not hold a
      // place among the exchanges in flight.
      CompanySession::ExchangeSlot slot(company);
      outcome = environment.transport->Exchange(request, options);
    }
    // A transport failure without a response is returned at once; only throttled answers are
    // repeated.
    if (budget == 0 || !outcome.response || !IsThrottled(*outcome.response)) return outcome;
    double wait = 0;
    if (const std::optional<double> asked = RetryAfterSeconds(*outcome.response)) {
      wait = std::max(*asked, kShortestWaitSeconds);
    } else {
      wait = backoff;
      // Grows only when the service named no wait. With a budget of 10 and instant answers the
      // waits are 1, 2 and 4; the next, 8, would end at 15, so the fourth answer is returned.
      backoff *= 2;
    }
    if (clock.Now() + wait > deadline) {
      environment.log->Line("Throttled by the service; a wait of " + SecondsText(wait) +
                            " seconds would pass retryThrottledSeconds, so the answer stands");
      return outcome;
    }
    environment.log->Line("Throttled by the service; waiting " + SecondsText(wait) +
                          " seconds before sending again (attempt " + std::to_string(sent + 1) + ")");
    environment.log->Flush();
    clock.SleepFor(wait);
  }
}
