/*
 * Turns settings into the limits and options of an exchange, and runs requests on the
 * environment's transport. The settings are read again for each request, so a changed value
 * applies from the next one. A blocking exchange goes straight to the transport, while an
 * accounting API call passes through the throttle loop with the same options. The remaining
 * helpers make an answer's body into text and mask tokens in texts that quote one.
 */
#include "qbo/exchange.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "platform/text/utf8.h"
#include "qbo/throttle_retry.h"

size_t MegabytesSetting(const platform::Settings& settings, const std::string& name, double fallback) {
  double megabytes = settings.GetNumber(name, fallback);
  // The negated test catches NaN as well as zero and negative values.
  if (!(megabytes > 0)) megabytes = fallback;  // also NaN
  const double bytes = megabytes * 1024 * 1024;
  // Converting a double beyond the range of size_t is undefined, so the comparison below must come
  // before the cast.
  constexpr double kLargest = static_cast<double>(std::numeric_limits<size_t>::max() / 2);
  // 0.5 gives 524288 bytes; a fraction worth less than one byte is raised to 1, so the limit never
  // becomes 0.
  return bytes >= kLargest ? static_cast<size_t>(kLargest) : std::max<size_t>(1, static_cast<size_t>(bytes));
}

size_t UploadMaxBytes(const platform::Settings& settings) {
  return MegabytesSetting(settings, "uploadMaxMegabytes", 100);
}

bool CompressAnswers(const platform::Settings& settings) {
  return settings.GetNumber("compressAnswers", 1) != 0;
}

http::SessionOptions ExchangeOptions(const platform::Settings& settings) {
  http::SessionOptions options;
  options.timeoutSeconds = settings.GetNumber("exchangeTimeoutSeconds", 30);
  options.caBundle = settings.Get("caBundle");
  options.maxResponseBytes = MegabytesSetting(settings, "maxResponseMegabytes", 64);
  options.compressAnswers = CompressAnswers(settings);
  return options;
}

http::Outcome BlockingExchange(const core::Environment& environment, const http::Request& request) {
  // Must precede the exchange, which can block for the whole timeout.
  environment.log->Flush();
  return environment.transport->Exchange(request, ExchangeOptions(*environment.settings));
}

http::Outcome ApiExchange(const core::Environment& environment, const http::Request& request,
                          CompanySession* company) {
  return ExchangeRidingThrottle(environment, request, ExchangeOptions(*environment.settings), company);
}

http::FetchOptions AttachmentFetchOptions(const platform::Settings& settings) {
  http::FetchOptions options;
  options.timeoutSeconds = settings.GetNumber("downloadTimeoutSeconds", 60);
  // An unusable value becomes one second, not the default of 60, which applies through GetNumber's
  // fallback.
  if (!(options.timeoutSeconds > 0)) options.timeoutSeconds = 1;  // also NaN
  options.caBundle = settings.Get("caBundle");
  options.maxBytes = MegabytesSetting(settings, "fileFetchMaxMegabytes", 110);
  return options;
}

std::string BodyText(const http::Response& response) {
  return text::ToUtf8Text(response.body);
}

std::string BodyText(http::Response&& response) {
  return text::ToUtf8Text(std::move(response.body));
}

std::string RedactTokens(const std::string& text) {
  std::string out = text;
  // The quotes are part of the search, so a longer key such as "x_refresh_token_expires_in" does
  // not match.
  for (const char* name : {"\"access_token\"", "\"refresh_token\"", "\"id_token\""}) {
    size_t at = 0;
    while ((at = out.find(name, at)) != std::string::npos) {
      size_t colon = out.find(':', at + std::char_traits<char>::length(name));
      if (colon == std::string::npos) break;
      size_t open = out.find('"', colon);
      if (open == std::string::npos) break;
      // Finds the closing quote; a backslash skips two characters, so an escaped quote inside the
      // value does not end it. The skip can step past the end, hence the >= test after the loop.
      size_t close = open + 1;
      while (close < out.size() && out[close] != '"') close += out[close] == '\\' ? 2u : 1u;
      if (close >= out.size()) break;
      out.replace(open + 1, close - open - 1, "HIDDEN");
      // HIDDEN fills open + 1 to open + 6 and the closing quote sits at open + 7, so the search
      // resumes just behind it.
      at = open + 8;
    }
  }
  return out;
}
