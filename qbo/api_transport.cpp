// Sending composed requests to the accounting API and judging the answers.
#include <jansson.h>

#include <memory>
#include <string_view>
#include <utility>

#include "document/json_view.h"
#include "document/loaded_tree.h"
#include "platform/bundle/settings.h"
#include "platform/http/url_error.h"
#include "platform/log/log.h"
#include "platform/text/ascii.h"
#include "platform/text/saturating.h"
#include "qbo/batch_answer.h"
#include "qbo/client_errors.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"
#include "qbo/request_id.h"

namespace {

// Whether the text holds "<Fault", "{\"Fault", "{ \"Fault" or "ErrorCode". An answer can be megabytes: each
// "Fault" in it is found once and looked behind, rather than the text searched once for each marker.
bool HasFaultMarker(const std::string& text) {
  const std::string_view view(text);
  // Moves on by one after a hit that has no marker before it, so a harmless "Fault" in a name or
  // memo does not hide a real one further on.
  for (size_t at = view.find("Fault"); at != std::string_view::npos; at = view.find("Fault", at + 1)) {
    if (at >= 1 && view[at - 1] == '<') return true;
    // The quote must follow an opening brace directly or after exactly one space. The length tests
    // come first, so a hit near the start of the text never looks before its beginning.
    if (at >= 2 && view[at - 1] == '"' &&
        (view[at - 2] == '{' || (at >= 3 && view.compare(at - 3, 2, "{ ") == 0)))
      return true;
  }
  return view.find("ErrorCode") != std::string_view::npos;
}

}  // namespace

// Composes the URL for the operation, sends it through submitRequestToURL and judges the answer.
// Queries put their content in the URL and leave the body absent, which makes them GETs; other
// operations pass a body and become POSTs. True means that the answer carried no recognized fault
// and a status below 400. Each false return has left an error in the record, set either here or in
// submitRequestToURL.
bool OAuth2Wrapper::executeRequest(std::string* outResponse, const std::string& withContent,
                                   int32_t operation, const std::string& entity) {
  qlog::Scope scope(log_, "executeRequest");
  // Cleared before anything can return, so a send rejected below does not leave the status of the
  // previous exchange behind.
  results_.lastStatus = 0;
  // Taken before the operation is looked at, so a query or a rejected send uses up the pending id
  // too and it cannot slip into a later write.
  const std::string writeId = TakeRequestId();
  log_.Line("Setting base QBO path");
  const platform::Settings& settings = *env_.settings;
  std::string root = settings.Get(endpoints_.isDebugSession ? "sandboxBaseURL" : "productionBaseURL") + "/v3";
  log_.Line("Appending company ID");
  std::string company = root + "/company/" + urlEncode(endpoints_.companyId);
  std::string minor = urlEncode(endpoints_.MINORVERSION);
  std::string url;
  std::optional<std::string> body;
  if (operation == kOpQuery) {
    log_.Line("Request is a query, appending query parameters");
    log_.Line("Setting query string and minor version");
    // Change data capture takes its entity list and start time from next_, not from withContent.
    if (entity == "ChangeDataCapture") {
      // Change data capture has its own resource; the query resource would answer a parse fault.
      url = company + "/cdc?entities=" + urlEncode(next_.cdcEntityList) +
            "&changedSince=" + urlEncode(next_.cdcChangedSince) + "&minorversion=" + minor;
    } else {
      url = company + "/query?query=" + urlEncode(withContent) + "&minorversion=" + minor;
    }
  } else {
    log_.Line("Request is not a query, appending entity type");
    // The resource name is the lower-cased entity: "Customer" becomes "/customer", and
    // "TaxService" ends up as "/taxservice/taxcode".
    std::string entityPart = "/" + urlEncode(ToLowerAscii(entity));
    if (ToLowerAscii(entity) == "taxservice") {
      log_.Line("Entity type is a TaxService, so endpoint needs to be \"taxcode\"");
      entityPart += "/taxcode";
    }
    // Tests the entity as the caller spelled it, with a capital I, unlike the lower-cased path
    // above. The answer decides whether a send is allowed and which form a void takes.
    bool isInvoice = entity.find("Invoice") != std::string::npos;
    if (operation == kOpSend) {
      if (!isInvoice) {
        log_.Returning("ERROR - Invalid operation + entity combination");
        // This path's EXIT line names "ExecuteRequest", capitalised unlike its ENTER line: the log keeps the
        // name that scripts and recorded logs know.
        scope.RenameExit("ExecuteRequest");
        SetErr(client_errors::kSendNeedsInvoice);
        return false;
      }
      url = company + entityPart + "/" + urlEncode(next_.sendInvoiceID) +
            "/send?sendTo=" + urlEncode(next_.sendInvoiceEmail);
    } else if (operation == kOpVoid) {
      log_.Line("Operating is a VOID, handling path appropriately");
      // An invoice is voided by an operation of its own; other entities are voided through an
      // update that includes the void. Both forms end in the minor version.
      url = company + entityPart +
            (isInvoice ? "?operation=void&minorversion=" : "?operation=update&include=void&minorversion=") +
            minor;
    } else if (operation == kOpDelete) {
      log_.Line("Operation is a DELETE, setting delete operation parameters");
      url = company + entityPart + "?operation=delete&minorversion=" + minor;
    } else {
      log_.Line("Setting up create or read parameters");
      url = company + entityPart + "?minorversion=" + minor;
    }
    log_.Line("URL composed.");
    // Applies to every operation but the query. An id set beforehand is preferred, so a repeated
    // write can carry the same id as its first attempt; otherwise a new one is made.
    url = WithRequestId(url, writeId.empty() ? NewRequestId() : writeId);
    body = withContent;
  }
  log_.Line("Submitting request to URL...");
  if (!submitRequestToURL(url, body)) {
    log_.Line("Results returned as false, error handled in submitRequestToURL");
    log_.Returning("FAILED");
    return false;
  }
  log_.Line("Response received, checking data for errors");
  // A refused request is a fault also when its envelope carries none of the markers (the service's 401).
  bool fault = entity == "Batch" && operation == kOpCreate ? BatchAnswerIsFault(results_.responseData)
                                                           : HasFaultMarker(results_.responseData);
  // A batch creation is judged by BatchAnswerIsFault instead of the plain marker search. The
  // status test works beside either, using the value submitRequestToURL stored for this exchange.
  if (fault || results_.lastStatus >= 400) {
    log_.Line("ERROR - Error received.");
    // Masked once and used for both the log and the error record, so neither receives the raw
    // answer.
    const std::string shown = HideSecrets(results_.responseData);
    log_.Returning(shown);
    SetErr(client_errors::kRequestRefused, shown);
    return false;
  }
  log_.Line("No error received, loading response into memory for processing.");
  // Written on success alone; after a false return the caller's string is as it was.
  if (outResponse != nullptr) *outResponse = results_.responseData;
  log_.Returning("SUCCESS");
  return true;
}

// Sends one request and stores its status and body in results_. True means that a non-empty body
// arrived, whatever its status: a 401 with a body is a success here and is refused by
// executeRequest. The stored responseData belongs to this call only when the answer is true, as
// the failing paths do not touch it.
bool OAuth2Wrapper::submitRequestToURL(const std::string& url,
                                       const std::optional<std::string>& withPayload) {
  qlog::Scope scope(log_, "submitRequestToURL");
  results_.requestSucceeded = false;
  results_.lastStatus = 0;
  log_.Line("Setting up request URL");
  http::Request request;
  request.url = url;
  log_.Line("Setting baseline URL headers: Content-Type, Accept");
  std::optional<std::string> body = withPayload;
  // A send is recognized by its URL. Its payload is replaced by an empty but present body, so it
  // remains a POST while the content given to executeRequest is dropped.
  if (url.find("/send?") != std::string::npos) {
    request.headers.push_back({"Content-Type", "application/octet-stream"});
    body = std::string();
  } else {
    request.headers.push_back({"Content-Type", "application/json"});
  }
  request.headers.push_back({"Accept", "application/json"});
  if (!body) {
    log_.Line("Payload not present, request is a GET");
    request.method = "GET";
  } else {
    log_.Line("Payload present, request is a POST");
    request.method = "POST";
    request.body = body;
  }
  log_.Line("Checking authorization status...");
  // Without an access token the call ends before any exchange takes place, and lastStatus stays 0.
  if (tokens_.accessTokenKey.empty()) {
    log_.Line("ERROR - Plug-in not authorized.");
    SetErr(client_errors::kRequestNotAuthorized);
    log_.Returning("FAILED");
    return false;
  }
  log_.Line("Authorized! Setting Authorization header with Bearer token");
  request.headers.push_back({"Authorization", "Bearer " + tokens_.accessTokenKey.value()});
  log_.Line("Launching session thread");
  log_.Line("Waiting in loop for session thread to complete...");
  http::Outcome outcome = ApiExchange(env_, request, company_.get());
  log_.Line(outcome.error ? "Thread - ERROR RECEIVED" : "Thread - RESPONSE RECEIVED");
  log_.Line("Thread - THREAD COMPLETE");
  log_.Line("Checking for response");
  bool ok = false;
  // Kept even when the body turns out to be empty; 0 means that there was no response at all.
  results_.lastStatus = outcome.response ? outcome.response->status : 0;
  // An empty body counts as no answer, even with status 200. The error then depends on whether the
  // exchange itself reported one.
  if (!outcome.response || outcome.response->body.empty()) {
    log_.Line("No response received, checking for error");
    if (!outcome.error) {
      log_.Line("ERROR - No error received, no response received from server.");
      SetErr(client_errors::kRequestNoAnswer);
    } else {
      log_.Line("ERROR - Error received.");
      log_.Line(outcome.error->description);  // libcurl's own text; the record gets the platform's
      const http::UrlError failure = http::ToUrlError(*outcome.error);
      SetErr(client_errors::kRequestExchangeFailed, failure.description, static_cast<int32_t>(failure.code));
    }
  } else {
    log_.Line("Response received, storing data for processing");
    // The response is moved from here, so its status and body have to be read before this line.
    results_.responseData = BodyText(std::move(*outcome.response));
    results_.requestSucceeded = true;
    ok = true;
  }
  log_.Returning(ok ? "SUCCESS" : "FAILURE");
  return ok;
}

std::string OAuth2Wrapper::TakeRequestId() {
  std::string id = std::move(next_.requestId);
  // A moved-from string holds an unspecified value. Clearing it ensures that the id is used once
  // and that the next call sees none.
  next_.requestId.clear();
  return id;
}

// Runs a count query and answers its totalCount, or -1 on failure. It does its own exchange
// instead of using submitRequestToURL, so lastStatus and responseData keep what the last ordinary
// request left there. The count is also stored in countedEntities.
int32_t OAuth2Wrapper::CountEntities(const std::string& query, const std::string& /*withEntity*/) {
  qlog::Scope scope(log_, "CountEntities");
  // Set to the failure value first, so the early returns and error branches need not reset it.
  results_.countedEntities = -1;
  const platform::Settings& settings = *env_.settings;
  std::string root = settings.Get(endpoints_.isDebugSession ? "sandboxBaseURL" : "productionBaseURL") + "/v3";
  http::Request request;
  request.url = root + "/company/" + urlEncode(endpoints_.companyId) + "/query?query=" + urlEncode(query) +
                "&minorversion=" + urlEncode(endpoints_.MINORVERSION);
  log_.Line("Loading request headers");
  request.headers = {{"Content-type", "application/json"}, {"Accept", "application/json"}};
  request.method = "GET";
  log_.Line("Attempting to authorize request...");
  if (tokens_.accessTokenKey.empty()) {
    log_.Returning("ERROR - Unable to authorize request to count entities. Please refresh your session.");
    SetErr(client_errors::kCountNotAuthorized);
    return -1;
  }
  request.headers.push_back({"Authorization", "Bearer " + tokens_.accessTokenKey.value()});
  log_.Line("Submitting request and waiting for response");
  http::Outcome outcome = ApiExchange(env_, request, company_.get());
  int32_t result = -1;
  // Every failure sets the error fields, so that the controller never copies a stale or "Success" record into
  // the error of a failed count.
  if (!outcome.response || outcome.response->body.empty()) {
    log_.Line("ERROR - No response received from server");
    if (outcome.error) {
      log_.Line(outcome.error->description);
      const http::UrlError failure = http::ToUrlError(*outcome.error);
      SetErr(client_errors::kCountExchangeFailed, failure.description, static_cast<int32_t>(failure.code));
    } else
      SetErr(client_errors::kCountNoAnswer);
  } else {
    log_.Line("Response received. Parsing and checking for error.");
    // The answer is read as every loaded document is; only a refused one is parsed again by Jansson, for
    // the parser's own error text and code, which the record carries and scripts may test for.
    const std::string& body = outcome.response->body;
    std::shared_ptr<const LoadedTree> tree = LoadedTree::Parse(body);
    json_error_t error{};
    // Stays null when the first parse succeeded. If Jansson accepts what LoadedTree refused, its
    // tree is used below like any other.
    json_t* reparsed = tree ? nullptr : json_loadb(body.data(), body.size(), 0, &error);
    // Reached only when neither parser could read the body. A status of 400 or more then makes the
    // body itself the message; below that, the parser's complaint is reported with its code.
    if (!tree && reparsed == nullptr && outcome.response->status >= 400) {
      // A refusal the service wrote in XML (throttling, a system fault): its own words tell what happened,
      // not the JSON parser's complaint about the first '<'.
      log_.Line("ERROR - Error received.");
      const std::string shown = HideSecrets(BodyText(*outcome.response));
      log_.Line(shown);
      SetErr(client_errors::kCountRefused, shown);
    } else if (!tree && reparsed == nullptr) {
      log_.Line("ERROR - JSON Parsing error encountered");
      const std::string shown = HideSecrets(error.text);  // the parser's text can quote the answer
      log_.Line(shown);
      SetErr(client_errors::kCountAnswerUnreadable, shown, static_cast<int32_t>(json_error_code(&error)));
    } else {
      // The views below read from whichever tree exists, so that tree must outlive them.
      const JsonView rootValue = tree ? tree->root() : JsonView(reparsed);
      log_.Line("Loading query response object");
      const JsonView queryResponse = rootValue.Member("QueryResponse");
      log_.Line("Getting total count data");
      const JsonView total = queryResponse.Member("totalCount");
      if (total.IsNumber()) {
        // An integer and a real total are read by different accessors, and both pass through
        // SaturatedInt32 to fit the 32-bit result.
        result = total.kind() == JsonView::kInteger
                     ? SaturatedInt32(static_cast<long long>(total.IntegerValue()))
                     : SaturatedInt32(total.RealValue());
        log_.Line("Total Count:");
        log_.Line(std::to_string(result));
        results_.countedEntities = result;
      } else {
        // Also the path for a refusal written in JSON: it parses well but has no numeric
        // totalCount, so the masked answer becomes the error text.
        log_.Line("Total Count is not valid");
        SetErr(client_errors::kCountRefused, HideSecrets(BodyText(*outcome.response)));
      }
    }
    // Released after the last use of the views. Jansson ignores a null pointer, so the usual case,
    // with nothing reparsed, needs no test.
    json_decref(reparsed);
  }
  return result;
}
