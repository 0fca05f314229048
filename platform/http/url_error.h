#pragma once

#include <string>

#include "platform/http/types.h"

namespace http {

// A transport failure in the numbering of the URL loading system that scripts written for the plug-in
// branch on, with a short description of our own. libcurl's own text (which names the URL) belongs in
// the log, not here.
struct UrlError {
  long code = -1;
  std::string description;
};

constexpr long kUrlErrorUnknown = -1;
constexpr long kUrlErrorCannotFindHost = -1003;
constexpr long kUrlErrorCannotConnectToHost = -1004;
constexpr long kUrlErrorNetworkConnectionLost = -1005;
constexpr long kUrlErrorNotConnectedToInternet = -1009;
constexpr long kUrlErrorBadServerResponse = -1011;
constexpr long kUrlErrorDataLengthExceedsMaximum = -1103;
constexpr long kUrlErrorSecureConnectionFailed = -1200;
constexpr long kUrlErrorServerCertificateUntrusted = -1202;

UrlError ToUrlError(const PlatformError& error);

}  // namespace http
