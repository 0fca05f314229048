// Riding out the service's request limits. A company may make only so many requests a minute (and fewer
// batches); past the limit the service answers HTTP 429 with its throttle fault (code 3001,
// "ThrottleExceeded"), which it may also send under another error status, and often a Retry-After header.
// With the setting retryThrottledSeconds above 0 such an answer is waited out on the environment's clock and
// the same request sent again, for at most that many seconds in all; then the last answer stands, as it
// would without the setting.
//
// Sending again is safe for writes only because the very same request goes out: its URL carries the
// requestid of the write (qbo/request_id.h), so the service makes the write at most once. Never compose
// the request again between attempts.
#pragma once

#include <optional>

#include "platform/http/types.h"
#include "qbo/company_session.h"
#include "qbo/environment.h"

// True for an answer that says the request limit was reached: status 429, or an error status whose body
// carries the throttle fault. A success never counts, even when a batch item inside it reports the fault:
// sent again under the same requestid, the batch would get the same answer.
bool IsThrottled(const http::Response& response);

// The whole seconds of the answer's Retry-After header; nullopt when it is absent or not a number of
// seconds (the date form is not read).
std::optional<double> RetryAfterSeconds(const http::Response& response);

// environment.transport->Exchange(request, options), sent again after each throttled answer as long as
// retryThrottledSeconds allows. Each wait is a log line. Each attempt holds a place among `company`'s
// exchanges in flight (none when null), and the log's kept lines are written before each wait.
http::Outcome ExchangeRidingThrottle(const core::Environment& environment, const http::Request& request,
                                     const http::SessionOptions& options, CompanySession* company = nullptr);
