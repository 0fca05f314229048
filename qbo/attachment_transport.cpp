// Attachments over the accounting API: the multipart upload, the request for a download link, and the fetch
// of the file behind that link.
#include <cmath>
#include <cstdio>

#include "platform/bundle/settings.h"
#include "platform/console/console.h"
#include "platform/http/fetch_to_file.h"
#include "platform/http/session.h"
#include "platform/http/url_error.h"
#include "platform/log/log.h"
#include "platform/text/trim.h"
#include "platform/uuid/uuid.h"
#include "qbo/client_errors.h"
#include "qbo/exchange.h"
#include "qbo/multipart_body.h"
#include "qbo/oauth2_wrapper.h"
#include "qbo/request_id.h"
#include "qbo/throttle_retry.h"
#include "qbo/upload_file.h"

namespace {

// The marker test of attachment answers: any "Fault" or "ErrorCode" in the text.
bool HoldsFault(const std::string& text) {
  // Matching is by case and anywhere in the text, so a lower-case "fault" does not count here;
  // RefuseFaultAnswer also looks at the status.
  return text.find("Fault") != std::string::npos || text.find("ErrorCode") != std::string::npos;
}

// The record of an upload larger than the setting allows. (A container's inflated size is not known in
// full: inflating stops at the limit.)
std::string TooLargeMessage(size_t limit) {
  return "The file is too large to upload: it holds more than the limit of " + std::to_string(limit) +
         " bytes (setting uploadMaxMegabytes).";
}

// For "/a/b.pdf" this gives "/a", for "/b.pdf" the root "/" and for a bare "b.pdf" the working
// directory ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A whole number of seconds as digits alone, a fraction as printf's %g writes it.
std::string SecondsText(double seconds) {
  // 60.0 becomes "60" and 2.5 stays "2.5". The 1e15 bound keeps the cast within the range of long
  // long; infinity and NaN fail this test and go to %g.
  if (seconds == std::floor(seconds) && std::fabs(seconds) < 1e15)
    return std::to_string(static_cast<long long>(seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

// The session kind picks the base on each call, so a switch of environment takes effect with the
// next URL. The path's slash is added here, so the setting should not end in one. Encoding keeps
// the company id within one path segment.
std::string OAuth2Wrapper::CompanyURL() const {
  const platform::Settings& settings = *env_.settings;
  return settings.Get(endpoints_.isDebugSession ? "sandboxBaseURL" : "productionBaseURL") + "/v3/company/" +
         urlEncode(endpoints_.companyId);
}

// Reads the file wholly into memory, then shares the path of UploadAttachmentData: submit, then
// judge the answer. On success the service's answer is left in results_.responseData, not handed
// out through the first parameter.
bool OAuth2Wrapper::UploadAttachment(std::string* /*out*/, const std::string& withPayload,
                                     const std::string& filePath, const std::string& fileName) {
  qlog::Scope scope(log_, "UploadAttachment");
  log_.Line("Loading base URL path");
  log_.Line("Setting non-query parameters for request");
  log_.Line("Setting up create or read parameters");
  // The id set for the next write is used if there is one; otherwise a fresh one is made, so the
  // upload carries a requestid either way.
  const std::string writeId = TakeRequestId();
  const std::string url =
      WithRequestId(CompanyURL() + "/upload?minorversion=" + urlEncode(endpoints_.MINORVERSION),
                    writeId.empty() ? NewRequestId() : writeId);
  const size_t limit = UploadMaxBytes(*env_.settings);
  std::string bytes;
  UploadFileRead read = ReadUploadFile(filePath, limit, &bytes);
  // Only an unreadable path gets a second try, under volumesRoot. A file that was found but is too
  // large is not looked for elsewhere.
  if (read == UploadFileRead::kUnreadable) {
    const std::string root = env_.settings->Get("volumesRoot");
    // Joins the two with exactly one slash between them: "/mnt" or "/mnt/" with "/docs/a.pdf"
    // gives "/mnt/docs/a.pdf". With an empty root, "docs/a.pdf" becomes "/docs/a.pdf", and an
    // absolute path is simply tried again.
    std::string fallback = root + (root.empty() || root.back() != '/' ? "/" : "") +
                           (filePath.rfind('/', 0) == 0 ? filePath.substr(1) : filePath);
    read = ReadUploadFile(fallback, limit, &bytes);
  }
  // From here on `read` is the outcome of the last attempt, so these two checks cover the given
  // path and the fallback alike.
  if (read == UploadFileRead::kUnreadable) {
    SetErr(client_errors::kUploadFileUnreadable);
    log_.Returning("ERROR - Could not read contents of file at this location.");
    return false;
  }
  if (read == UploadFileRead::kTooLarge) {
    SetErr(client_errors::kUploadTooLarge, TooLargeMessage(limit));
    log_.Returning("ERROR - " + error_.errMsg);
    return false;
  }
  log_.Line("Submitting non-query request");
  // A failed submission has already filled the error record with its cause; setting an error here
  // would overwrite it.
  if (!submitMultipartRequestToURL(url, withPayload, fileName, bytes)) {
    log_.Returning("ERROR - Failed to submit request.");
    return false;
  }
  log_.Line("Request submitted, checking response data");
  // A true submission only means that some body came back, whatever its status, so the refusal
  // check has to follow it. That check writes the log and the error record itself.
  if (RefuseFaultAnswer(client_errors::kUploadRefused)) return false;
  log_.Returning("0");
  return true;
}

// The in-memory counterpart of UploadAttachment. A refusal is recorded under kRequestRefused
// rather than kUploadRefused, so the error's source differs between the two.
bool OAuth2Wrapper::UploadAttachmentData(std::string* /*out*/, const std::string& withPayload,
                                         const std::vector<unsigned char>& binData,
                                         const std::string& fileName) {
  qlog::Scope scope(log_, "UploadAttachmentData");
  // Exactly `limit` bytes still pass. Testing before TakeRequestId means that a refused buffer
  // leaves the pending request id for the next write.
  if (const size_t limit = UploadMaxBytes(*env_.settings); binData.size() > limit) {
    SetErr(client_errors::kUploadTooLarge, TooLargeMessage(limit));
    log_.Returning("ERROR - " + error_.errMsg);
    return false;
  }
  log_.Line("Loading base URL path");
  log_.Line("Setting non-query parameters for request");
  log_.Line("Setting up create or read parameters");
  const std::string writeId = TakeRequestId();
  const std::string url =
      WithRequestId(CompanyURL() + "/upload?minorversion=" + urlEncode(endpoints_.MINORVERSION),
                    writeId.empty() ? NewRequestId() : writeId);
  log_.Line("Submitting non-query request");
  // The string is built from the iterator range, so zero bytes in the data are kept and do not end
  // it.
  if (!submitMultipartRequestToURL(url, withPayload, fileName, std::string(binData.begin(), binData.end()))) {
    log_.Returning("ERROR - Failed to submit request.");
    return false;
  }
  log_.Line("Request submitted, checking response data");
  if (RefuseFaultAnswer(client_errors::kRequestRefused)) return false;
  log_.Returning("0");
  return true;
}

// An answer that is a fault becomes the error record, with the session's secrets hidden, since a server may
// echo the request into it.
bool OAuth2Wrapper::RefuseFaultAnswer(const ClientErrorSpec& error) {
  // Either sign is enough: a marker under status 200, or a status from 400 up without a marker.
  // lastStatus must belong to the same exchange as responseData, so call this only after a
  // successful submission.
  if (!HoldsFault(results_.responseData) && results_.lastStatus < 400) return false;
  const std::string shown = HideSecrets(results_.responseData);
  log_.Line("ERROR - Response data contains an error.");
  log_.Returning(shown);
  // Both rows used with this method have no message of their own, so the hidden text becomes the
  // record's message.
  SetErr(error, shown);
  return true;
}

// Judges the outcome of an attachment exchange the way every API request is judged: a body is an answer,
// anything else a failure with the platform's reason.
bool OAuth2Wrapper::TakeAttachmentAnswer(const http::Outcome& outcome) {
  // Stored before the body is looked at, so an empty answer with status 500 still leaves 500 here;
  // 0 means that no response came.
  results_.lastStatus = outcome.response ? outcome.response->status : 0;
  // The status plays no part in this test: a 401 with a body passes as an answer, and
  // RefuseFaultAnswer turns it down later.
  if (!outcome.response || outcome.response->body.empty()) {
    log_.Line("ERROR - No response received from server.");
    if (outcome.error) {
      log_.Line(outcome.error->description);  // libcurl's own text; the record gets the platform's
      const http::UrlError failure = http::ToUrlError(*outcome.error);
      // The table row has code 0, meaning that the cause's code is to be given here.
      SetErr(client_errors::kRequestExchangeFailed, failure.description, static_cast<int32_t>(failure.code));
    } else {
      // Reached without a transport error, for example when a response arrives with an empty body.
      SetErr(client_errors::kRequestNoAnswer);
    }
    return false;
  }
  log_.Line("Response received. Loading data.");
  results_.responseData = BodyText(*outcome.response);
  results_.requestSucceeded = true;
  return true;
}

// Builds and sends the POST. It returns true once a body has come, without judging it.
// responseData is not cleared at the start, so after a false return it may still hold an earlier
// answer and must not be read as this one's.
bool OAuth2Wrapper::submitMultipartRequestToURL(const std::string& url, const std::string& withPayload,
                                                const std::string& fileName, const std::string& fileData) {
  qlog::Scope scope(log_, "submitMultipartRequestToURL");
  // Reset before the token check, so that a return without sending cannot show the success or
  // status of an earlier request.
  results_.requestSucceeded = false;
  results_.lastStatus = 0;
  if (tokens_.accessTokenKey.empty()) {
    SetErr(client_errors::kUploadNotAuthorized);
    log_.Returning("ERROR");
    return false;
  }
  log_.Line("Loading URL request with URL string");
  http::Request request;
  request.url = url;
  request.noCookies = true;
  log_.Line("Loading request headers");
  // A new boundary for each request makes a clash with the file's own bytes practically
  // impossible. The header and MultipartBody must get the same string, or the parts cannot be told
  // apart.
  const std::string boundary = platform::NewUuidUpper();
  request.headers.push_back({"Content-type", "multipart/form-data; boundary=" + boundary});
  log_.Line("Payload present. Loading payload, changing request to POST");
  request.method = "POST";
  log_.Line("Adding multipart for file metadata");
  log_.Line("Adding multipart for file binary data");
  std::string body = MultipartBody(boundary, withPayload, fileName, findFileType(fileName), fileData);
  log_.Line("Setting multipart body");
  // Measured on the finished body and before the move below, after which the size of `body` can no
  // longer be relied on.
  request.headers.push_back({"Content-Length", std::to_string(body.size())});
  request.headers.push_back({"Accept", "application/json"});
  request.body = std::move(body);
  log_.Line("Attempting to authorize request...");
  request.headers.push_back({"Authorization", "Bearer " + tokens_.accessTokenKey.value()});
  log_.Line("Request authorized. Submitting request to Intuit...");

  const platform::Settings& settings = *env_.settings;
  http::SessionOptions options;
  // Uploads have a time limit of their own, 60 seconds unless set otherwise.
  options.timeoutSeconds = settings.GetNumber("uploadTimeoutSeconds", 60);
  options.caBundle = settings.Get("caBundle");
  options.maxResponseBytes = MegabytesSetting(settings, "maxResponseMegabytes", 64);
  options.compressAnswers = CompressAnswers(settings);
  const bool ok = TakeAttachmentAnswer(ExchangeRidingThrottle(env_, request, options));
  log_.Returning(ok ? "0" : "ERROR");
  return ok;
}

// First of two steps: this obtains the link, and GetAttachableFileFromURL then fetches the file
// behind it. The id is encoded so that it stays a single path segment.
bool OAuth2Wrapper::DownloadAttachment(std::string* outURL, const std::string& attachableID) {
  qlog::Scope scope(log_, "DownloadAttachment");
  log_.Line("Composing URL path for download request");
  const std::string url = CompanyURL() + "/download/" + urlEncode(attachableID) +
                          "?minorversion=" + urlEncode(endpoints_.MINORVERSION);
  log_.Line("Submitting request for download URL");
  if (!submitDownloadRequestToURL(url)) {
    log_.Returning("ERROR - Failed to submit request.");
    return false;
  }
  log_.Line("Request submitted, checking response data");
  if (RefuseFaultAnswer(client_errors::kRequestRefused)) return false;
  log_.Line("Download request successful. Storing download URL.");
  // The whole body is taken as the link. A null outURL is allowed, as the text also stays in
  // responseData; on failure outURL is left untouched.
  if (outURL != nullptr) *outURL = results_.responseData;
  log_.Returning("0");
  return true;
}

// Differs from the multipart submission in sending an empty POST through ApiExchange, but resets
// the same results and leaves the same judging of the answer to its caller.
bool OAuth2Wrapper::submitDownloadRequestToURL(const std::string& url) {
  qlog::Scope scope(log_, "submitDownloadRequestToURL");
  results_.requestSucceeded = false;
  results_.lastStatus = 0;
  log_.Line("Loading URL request with URL string");
  http::Request request;
  request.url = url;
  log_.Line("Loading request headers");
  request.headers.push_back({"Content-type", "application/json"});
  request.method = "POST";
  request.body = std::string();
  log_.Line("Attempting to authorize request...");
  // Nothing has been sent yet, so a missing token ends the call with lastStatus still 0.
  if (tokens_.accessTokenKey.empty()) {
    SetErr(client_errors::kDownloadLinkNotAuthorized);
    log_.Returning("ERROR");
    return false;
  }
  request.headers.push_back({"Authorization", "Bearer " + tokens_.accessTokenKey.value()});
  const bool ok = TakeAttachmentAnswer(ApiExchange(env_, request, company_.get()));
  log_.Returning(ok ? "0" : "ERROR");
  return ok;
}

// Second step of a download. No Authorization header is given to the fetch, and results_ is not
// touched: the outcome shows only in the return value and the error record.
bool OAuth2Wrapper::GetAttachableFileFromURL(const std::string& url, const std::string& toPath) {
  qlog::Scope scope(log_, "GetAttachableFileFromURL");
  log_.Line("Preparing NSURL object with URL string");
  http::FetchOptions options = AttachmentFetchOptions(*env_.settings);
  // The body is written beside the destination, so that moving it into place never crosses file systems
  // and never leaves a half-written destination.
  options.tempDir = DirectoryOf(toPath);
  options.requireSuccessStatus = true;
  log_.Line("Launching download task");
  log_.Line("Waiting in timeout loop for download task to complete (set at " +
            SecondsText(options.timeoutSeconds) + " seconds)");
  // The fetch blocks until it ends or times out; flushing first puts the lines above on record
  // during the wait.
  log_.Flush();
  const http::FetchResult result = env_.transport->FetchToFile(text::Trim(url), toPath, options);
  // The error fields say why, in the fetch's words for a person (never the link itself), with the setting
  // that bounds what passed a bound.
  std::string reason = result.reason.empty() ? "the download did not complete" : result.reason;
  // A timeout is named first, and the size bound only for a fetch that finished. With a limit of
  // 60 the text ends in "(setting downloadTimeoutSeconds: 60)".
  if (!result.finished) {
    reason += " (setting downloadTimeoutSeconds: " + SecondsText(options.timeoutSeconds) + ")";
  } else if (result.tooLarge) {
    reason += " (setting fileFetchMaxMegabytes)";
  }
  if (!result.finished) {
    log_.Line("ERROR - Timeout loop completed without completing the download");
    platform::WriteConsole("ERROR: Timeout occurred before file completed downloading.");
    SetErr(client_errors::kFileFetchFailed, reason);
    return false;
  }
  // Finishing is not success: only a file moved to toPath counts. The log and console get the
  // fetch's raw error, the record the worded reason.
  if (!result.moved) {
    log_.Line("ERROR - The download did not complete: " + result.error);
    platform::WriteConsole("ERROR downloading file: " + result.error);
    SetErr(client_errors::kFileFetchFailed, reason);
    log_.Returning("ERROR");
    return false;
  }
  log_.Line("Timeout loop completed, file downloaded.");
  log_.Returning("0");
  return true;
}
