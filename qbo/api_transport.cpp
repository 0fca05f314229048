// Sending composed requests to the accounting API and judging the answers.
#include <jansson.h>

#include <memory>
#include <utility>

#include "document/json_view.h"
#include "document/loaded_tree.h"
#include "platform/bundle/settings.h"
#include "platform/http/url_error.h"
#include "platform/text/ascii.h"
#include "platform/text/saturating.h"
#include "plugin/log.h"
#include "qbo/batch_answer.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"
#include "qbo/request_id.h"

namespace {

bool HasFaultMarker(const std::string& text) {
  return text.find("<Fault") != std::string::npos || text.find("{\"Fault") != std::string::npos ||
         text.find("{ \"Fault") != std::string::npos || text.find("ErrorCode") != std::string::npos;
}

}  // namespace

bool OAuth2Wrapper::executeRequest(std::string* outResponse, const std::string& withContent,
                                   int32_t operation, const std::string& entity) {
  qlog::Scope scope("executeRequest");
  qlog::Line("Setting base QBO path");
  const platform::Settings& settings = *env_.settings;
  std::string root = settings.Get(isDebugSession ? "sandboxBaseURL" : "productionBaseURL") + "/v3";
  qlog::Line("Appending company ID");
  std::string company = root + "/company/" + urlEncode(companyId);
  std::string minor = urlEncode(MINORVERSION);
  std::string url;
  std::optional<std::string> body;
  if (operation == kOpQuery) {
    qlog::Line("Request is a query, appending query parameters");
    qlog::Line("Setting query string and minor version");
    if (entity == "ChangeDataCapture") {
      // Change data capture has its own resource; the query resource would answer a parse fault.
      url = company + "/cdc?entities=" + urlEncode(cdcEntityList) +
            "&changedSince=" + urlEncode(cdcChangedSince) + "&minorversion=" + minor;
    } else {
      url = company + "/query?query=" + urlEncode(withContent) + "&minorversion=" + minor;
    }
  } else {
    qlog::Line("Request is not a query, appending entity type");
    std::string entityPart = "/" + urlEncode(ToLowerAscii(entity));
    if (ToLowerAscii(entity) == "taxservice") {
      qlog::Line("Entity type is a TaxService, so endpoint needs to be \"taxcode\"");
      entityPart += "/taxcode";
    }
    bool isInvoice = entity.find("Invoice") != std::string::npos;
    if (operation == kOpSend) {
      if (!isInvoice) {
        qlog::Returning("ERROR - Invalid operation + entity combination");
        scope.RenameExit("ExecuteRequest");  // this path's exit line has always been spelt so
        SetErr(
            "Invalid operation and entity combination specified. Send operation is only compatible with "
            "Invoice "
            "entities.",
            "KVTL_RqExecute", "Error", -1000);
        return false;
      }
      url = company + entityPart + "/" + urlEncode(sendInvoiceID) +
            "/send?sendTo=" + urlEncode(sendInvoiceEmail);
    } else if (operation == kOpVoid) {
      qlog::Line("Operating is a VOID, handling path appropriately");
      url = company + entityPart +
            (isInvoice ? "?operation=void&minorversion=" : "?operation=update&include=void&minorversion=") +
            minor;
    } else if (operation == kOpDelete) {
      qlog::Line("Operation is a DELETE, setting delete operation parameters");
      url = company + entityPart + "?operation=delete&minorversion=" + minor;
    } else {
      qlog::Line("Setting up create or read parameters");
      url = company + entityPart + "?minorversion=" + minor;
    }
    qlog::Line("URL composed.");
    url = WithRequestId(url);
    body = withContent;
  }
  qlog::Line("Submitting request to URL...");
  if (!submitRequestToURL(url, body)) {
    qlog::Line("Results returned as false, error handled in submitRequestToURL");
    qlog::Returning("FAILED");
    return false;
  }
  qlog::Line("Response received, checking data for errors");
  // A refused request is a fault also when its envelope carries none of the markers (the service's 401).
  bool fault = entity == "Batch" && operation == kOpCreate ? BatchAnswerIsFault(responseData)
                                                           : HasFaultMarker(responseData);
  if (fault || lastStatus >= 400) {
    qlog::Line("ERROR - Error received.");
    const std::string shown = HideSecrets(responseData);
    qlog::Returning(shown);
    SetErr(shown, "KVTL_RqExecute", "Error", -1000);
    return false;
  }
  qlog::Line("No error received, loading response into memory for processing.");
  if (outResponse != nullptr) *outResponse = responseData;
  qlog::Returning("SUCCESS");
  return true;
}

bool OAuth2Wrapper::submitRequestToURL(const std::string& url,
                                       const std::optional<std::string>& withPayload) {
  qlog::Scope scope("submitRequestToURL");
  requestSucceeded = false;
  qlog::Line("Setting up request URL");
  http::Request request;
  request.url = url;
  qlog::Line("Setting baseline URL headers: Content-Type, Accept");
  std::optional<std::string> body = withPayload;
  if (url.find("/send?") != std::string::npos) {
    request.headers.push_back({"Content-Type", "application/octet-stream"});
    body = std::string();
  } else {
    request.headers.push_back({"Content-Type", "application/json"});
  }
  request.headers.push_back({"Accept", "application/json"});
  if (!body) {
    qlog::Line("Payload not present, request is a GET");
    request.method = "GET";
  } else {
    qlog::Line("Payload present, request is a POST");
    request.method = "POST";
    request.body = body;
  }
  qlog::Line("Checking authorization status...");
  if (accessTokenKey.empty()) {
    qlog::Line("ERROR - Plug-in not authorized.");
    SetErr("Unable to authorize request. Access token is invalid.", "submitRequestToURL", "EXCEPTION", -1000);
    qlog::Returning("FAILED");
    return false;
  }
  qlog::Line("Authorized! Setting Authorization header with Bearer token");
  request.headers.push_back({"Authorization", "Bearer " + accessTokenKey.value()});
  qlog::Line("Launching session thread");
  qlog::Line("Waiting in loop for session thread to complete...");
  http::Outcome outcome = ApiExchange(env_, request);
  qlog::Line(outcome.error ? "Thread - ERROR RECEIVED" : "Thread - RESPONSE RECEIVED");
  qlog::Line("Thread - THREAD COMPLETE");
  qlog::Line("Checking for response");
  bool ok = false;
  lastStatus = outcome.response ? outcome.response->status : 0;
  if (!outcome.response || outcome.response->body.empty()) {
    qlog::Line("No response received, checking for error");
    if (!outcome.error) {
      qlog::Line("ERROR - No error received, no response received from server.");
      SetErr(
          "Request failed, no response received from server. Please verify the request contents and try "
          "again.",
          "KVTL_RqExecute", "EXCEPTION", -1000);
    } else {
      qlog::Line("ERROR - Error received.");
      qlog::Line(outcome.error->description);  // libcurl's own text; the record gets the platform's
      const http::UrlError failure = http::ToUrlError(*outcome.error);
      SetErr(failure.description, "KVTL_RqExecute", "EXCEPTION", static_cast<int32_t>(failure.code));
    }
  } else {
    qlog::Line("Response received, storing data for processing");
    responseData = BodyText(std::move(*outcome.response));
    requestSucceeded = true;
    ok = true;
  }
  qlog::Returning(ok ? "SUCCESS" : "FAILURE");
  return ok;
}

int32_t OAuth2Wrapper::CountEntities(const std::string& query, const std::string& /*withEntity*/) {
  qlog::Scope scope("CountEntities");
  countedEntities = -1;
  const platform::Settings& settings = *env_.settings;
  std::string root = settings.Get(isDebugSession ? "sandboxBaseURL" : "productionBaseURL") + "/v3";
  http::Request request;
  request.url = root + "/company/" + urlEncode(companyId) + "/query?query=" + urlEncode(query) +
                "&minorversion=" + urlEncode(MINORVERSION);
  qlog::Line("Loading request headers");
  request.headers = {{"Content-type", "application/json"}, {"Accept", "application/json"}};
  request.method = "GET";
  qlog::Line("Attempting to authorize request...");
  if (accessTokenKey.empty()) {
    qlog::Returning("ERROR - Unable to authorize request to count entities. Please refresh your session.");
    SetErr("Unable to authorize request. Access token is invalid.", "CountEntities", "EXCEPTION", -1000);
    return -1;
  }
  request.headers.push_back({"Authorization", "Bearer " + accessTokenKey.value()});
  qlog::Line("Submitting request and waiting for response");
  http::Outcome outcome = ApiExchange(env_, request);
  int32_t result = -1;
  // Every failure sets the error fields, so that the controller never copies a stale or "Success" record into
  // the error of a failed count.
  if (!outcome.response || outcome.response->body.empty()) {
    qlog::Line("ERROR - No response received from server");
    if (outcome.error) {
      qlog::Line(outcome.error->description);
      const http::UrlError failure = http::ToUrlError(*outcome.error);
      SetErr(failure.description, "CountEntities", "EXCEPTION", static_cast<int32_t>(failure.code));
    } else
      SetErr("No response received from server", "CountEntities", "EXCEPTION", -1000);
  } else {
    qlog::Line("Response received. Parsing and checking for error.");
    // The answer is read as every loaded document is; only a refused one is parsed again by Jansson, for
    // the parser's own error text and code that the record has always carried.
    const std::string& body = outcome.response->body;
    std::shared_ptr<const LoadedTree> tree = LoadedTree::Parse(body);
    json_error_t error{};
    json_t* reparsed = tree ? nullptr : json_loadb(body.data(), body.size(), 0, &error);
    if (!tree && reparsed == nullptr) {
      qlog::Line("ERROR - JSON Parsing error encountered");
      const std::string shown = HideSecrets(error.text);  // the parser's text can quote the answer
      qlog::Line(shown);
      SetErr(shown, "KVTL_RqCountEntities", "EXCEPTION", static_cast<int32_t>(json_error_code(&error)));
    } else {
      const JsonView rootValue = tree ? tree->root() : JsonView(reparsed);
      qlog::Line("Loading query response object");
      const JsonView queryResponse = rootValue.Member("QueryResponse");
      qlog::Line("Getting total count data");
      const JsonView total = queryResponse.Member("totalCount");
      if (total.IsNumber()) {
        result = total.kind() == JsonView::kInteger
                     ? SaturatedInt32(static_cast<long long>(total.IntegerValue()))
                     : SaturatedInt32(total.RealValue());
        qlog::Line("Total Count:");
        qlog::Line(std::to_string(result));
        countedEntities = result;
      } else {
        qlog::Line("Total Count is not valid");
        SetErr(HideSecrets(BodyText(*outcome.response)), "CountEntities", "Error", -1000);
      }
    }
    json_decref(reparsed);
  }
  return result;
}
