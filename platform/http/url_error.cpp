/*
 * Turns a libcurl failure into a URL loading error in two look-ups: CodeFor chooses the number,
 * then DescriptionFor chooses the sentence from that number alone. Failures that share a number
 * therefore share a sentence, and nothing of the incoming description is passed on. No state is
 * kept between calls.
 */
#include "platform/http/url_error.h"

#include <curl/curl.h>

#include <cerrno>

namespace http {
namespace {

// Many libcurl codes fold into one result; a code without a case here becomes kUrlErrorUnknown.
long CodeFor(const PlatformError& error) {
  switch (static_cast<CURLcode>(error.code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kUrlErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      // libcurl has one code for a failed connect, so the errno tells the cases apart: ENETUNREACH
      // gives -1009, while ECONNREFUSED, or 0 when the errno is not known, gives -1004.
      return error.osErrno == ENETUNREACH || error.osErrno == EHOSTUNREACH ? kUrlErrorNotConnectedToInternet
                                                                           : kUrlErrorCannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return kUrlErrorNetworkConnectionLost;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the URLs are http(s): an answer in no HTTP version we speak
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return kUrlErrorBadServerResponse;
    case CURLE_FILESIZE_EXCEEDED:
      return kUrlErrorDataLengthExceedsMaximum;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return kUrlErrorSecureConnectionFailed;
    // A CA or CRL file that cannot be loaded also ends here, so -1202 alone does not prove that
    // the server's certificate is bad.
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return kUrlErrorServerCertificateUntrusted;
    default:
      return kUrlErrorUnknown;
  }
}

// Returns string literals, which the caller need not free. A new code in CodeFor needs a case here
// too, or it gets the general sentence.
const char* DescriptionFor(long code) {
  switch (code) {
    case kUrlErrorCannotFindHost:
      return "The server's host name could not be found.";
    case kUrlErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case kUrlErrorNetworkConnectionLost:
      return "The connection to the server was lost before its answer came.";
    case kUrlErrorNotConnectedToInternet:
      return "The network is unreachable.";
    case kUrlErrorBadServerResponse:
      return "The server sent a bad answer.";
    case kUrlErrorDataLengthExceedsMaximum:
      return "The server's answer is larger than the size limit.";
    case kUrlErrorSecureConnectionFailed:
      return "A secure connection to the server could not be made.";
    case kUrlErrorServerCertificateUntrusted:
      return "The server's certificate is not trusted or does not name the server.";
    default:
      return "The request could not be carried out.";
  }
}

}  // namespace

// The code is set first because the description is looked up from it.
UrlError ToUrlError(const PlatformError& error) {
  UrlError out;
  out.code = CodeFor(error);
  out.description = DescriptionFor(out.code);
  return out;
}

}  // namespace http
