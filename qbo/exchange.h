// The blocking exchange of the API client: one request on the environment's transport, waiting at
// most the setting exchangeTimeoutSeconds; certificates checked against caBundle or the system store.
#pragma once

#include <cstddef>
#include <string>

#include "platform/http/types.h"
#include "qbo/company_session.h"
#include "qbo/environment.h"

namespace platform {
class Settings;
}

// Answers larger than the setting maxResponseMegabytes (counted decoded) fail with the platform's "too large"
// error. Every exchange writes the log's kept lines of the call first, so that they are in the file while it
// waits.
http::Outcome BlockingExchange(const core::Environment& environment, const http::Request& request);

// BlockingExchange for the accounting API (queries, writes, counts, batches, download links, the company
// test): a throttled answer is waited out and the same request sent again, as qbo/throttle_retry.h says.
// The token and discovery endpoints keep BlockingExchange. Each attempt holds a place among `company`'s
// exchanges in flight (none when null).
http::Outcome ApiExchange(const core::Environment& environment, const http::Request& request,
                          CompanySession* company = nullptr);

// The session options of BlockingExchange: exchangeTimeoutSeconds, caBundle, maxResponseMegabytes and
// compressAnswers.
http::SessionOptions ExchangeOptions(const platform::Settings& settings);

// The setting compressAnswers: answers of the API, the token endpoints and the client-credentials lookup are
// asked for gzip or deflate unless it is 0. The attachment file fetch never asks.
bool CompressAnswers(const platform::Settings& settings);

// The options of an attachment's file fetch: downloadTimeoutSeconds, caBundle and the size limit
// fileFetchMaxMegabytes (above the service's 100 MB attachment limit).
http::FetchOptions AttachmentFetchOptions(const platform::Settings& settings);

// The most bytes an upload may carry: the setting uploadMaxMegabytes (the service's attachment limit).
size_t UploadMaxBytes(const platform::Settings& settings);

// A size setting in megabytes (fractions allowed) as bytes; a value that is not positive gives `fallback`.
size_t MegabytesSetting(const platform::Settings& settings, const std::string& name, double fallback);

// The answer body as text: bytes that are not valid UTF-8 become replacement characters.
std::string BodyText(const http::Response& response);
// The same, taking the body over instead of copying it (a valid body keeps its buffer).
std::string BodyText(http::Response&& response);

// `text` with the values of token members ("access_token", "refresh_token", "id_token") replaced by
// "HIDDEN", for the few log lines and error texts that quote a token endpoint's answer.
std::string RedactTokens(const std::string& text);
