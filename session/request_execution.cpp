// Putting the composed request on the wire and loading the answer as the response.
#include <exception>

#include "document/qojson_exception.h"
#include "document/xml_fault.h"
#include "document/zeva_json.h"
#include "platform/log/log.h"
#include "session/entity_tables.h"
#include "session/qo_funcs.h"
#include "session/query_text.h"

// Gives m_ResponseJSON the tree already loaded in `response` instead of parsing the text a second
// time. SGetJSON returns the response from this separate document, while the Rs methods walk and
// read m_Response.
void QOFuncs::KeepResponseCopy(const ZEVAJson& response) {
  SessionState& s = State();
  s.m_ResponseJSON = std::make_unique<ZEVAJson>();
  s.m_ResponseJSON->ShareLoadedTree(response);
}

// Builds the kept response from the text of an answer, for use where no loaded document exists to
// share a tree with.
void QOFuncs::KeepAnswerCopy(const std::string& text, std::string rootKey) {
  SessionState& s = State();
  s.m_ResponseJSON = std::make_unique<ZEVAJson>();
  s.m_ResponseJSON->LoadJSONResponseIntoDoc(text, rootKey);
}

// The session keeps ownership. The pointer is null when no response is kept, which SGetJSON
// checks, and it stops being valid once the kept response is replaced or reset.
ZEVAJson* QOFuncs::ResponseCopy() {
  SessionState& s = State();
  return s.m_ResponseJSON.get();
}

// Runs the guards, renews the token if needed, sends, and then parses the answer. The answer
// becomes m_Response only after it has loaded without error; on a failed request the fault is
// stored there instead, and the call still returns false.
bool QOFuncs::RqExecute() {
  SessionState& s = State();
  qlog::Scope scope(log_, "RqExecute");
  ClearError();
  if (!s.sessionBegun) {
    log_.Returning("ERROR - No request started.");
    SetError(errors::kSessionNotBegun);
    return false;
  }
  // A waiting batch takes precedence: it goes out through SendBatch, and the singly composed
  // request is not sent by this call.
  const bool batchWaiting = s.m_BatchRq || !s.m_RqBatchQueue.empty();
  // Checked before the refresh: a call with nothing to send makes no network call at all.
  if (!batchWaiting && s.op != kOpQuery && !s.m_Request) {
    log_.Returning("ERROR - No request started.");
    SetError(errors::kExecuteNoRequest);
    return false;
  }
  if (!RefreshIfExpired()) {
    return false;
  }
  if (batchWaiting) return SendBatch();
  if (s.op == kOpQuery) {
    if (s.queryingChangelog) {
      // For a list "Customer,Invoice" the text starts "entities=Customer,Invoice&changedSince=".
      // It also serves as the record of the request, since SGetJSON and the query document built
      // at the end read s.query.
      s.query = "entities=" + s.cdcEntityList + "&changedSince=" + s.cdcChangedSince;
      s.oa2Wrapper->setChangeDataCapture(s.cdcEntityList, s.cdcChangedSince);
    } else {
      log_.Line("Operation is a query. Ensuring STARTPOSITION and MAXRESULTS are specified");
      s.query = WithPagingClauses(s.query, s.startPos, s.maxResultsNum);
    }
  }
  // Dropped before sending, so that a call that fails later cannot leave the records of an earlier
  // answer to be read as this one's.
  s.m_Response.reset();

  bool sent;
  std::string rootKey;
  if (s.op == kOpQuery) {
    log_.Line("Executing query request...");
    sent = s.oa2Wrapper->executeRequest(nullptr, s.query, s.op, s.queryEntityType);
  } else {
    log_.Line("Executing non-query request...");
    // PrepareWrite and SettleWrite have to enclose the send: the first gives the client its
    // request id, the second takes it away again. Queries change nothing on the server and go
    // without one.
    PrepareWrite(s.requestWrite, "request");
    sent = s.oa2Wrapper->executeRequest(nullptr, s.m_Request->SGetJsonForRq(), s.op,
                                        s.m_Request->getEntityType());
    SettleWrite(s.requestWrite);
  }
  if (!sent) {
    log_.Line("ERROR - Error encountered in the request.");
    log_.Returning(s.oa2Wrapper->error().errMsg);
    CopyClientError();
    // The fault becomes the response, so that its fields can be read like a record.
    std::string faultKey = "Fault";
    s.m_Response = std::make_unique<ZEVAJson>();
    s.m_Response->LoadJSONResponseIntoDoc(FaultInJson(s.oa2Wrapper->error().errMsg), faultKey);
    KeepResponseCopy(*s.m_Response);
    return false;
  }

  log_.Line("Execution successful. Processing response...");
  s.m_ResponseJSON.reset();
  // Held locally until parsing has succeeded. An exception or an unreadable answer therefore
  // leaves m_Response empty, and the Rs methods report that nothing is loaded.
  std::unique_ptr<ZEVAJson> document;
  try {
    document = std::make_unique<ZEVAJson>();
    if (s.op == kOpQuery) {
      log_.Line("Processing query response");
      // Tested first because a count has no list of records named after the entity; its total sits
      // directly under "QueryResponse".
      if (ContainsIgnoringCase(s.query, "count(*)")) {
        log_.Line("Loading query response, handling for a count(*) request...");
        rootKey = "QueryResponse";
      } else if (s.queryingChangelog) {
        rootKey = "CDCResponse";
      } else {
        log_.Line("Loading query response for general query request...");
        rootKey = s.queryEntityType;
      }
    } else {
      log_.Line("Processing non-query response");
      rootKey = s.m_Request->getEntityType();
    }
    bool loaded = document->LoadJSONResponseIntoDoc(s.oa2Wrapper->results().responseData, rootKey);
    // Comes before the check of `loaded`, so a copy is kept for SGetJSON even when the load
    // reports failure.
    KeepResponseCopy(*document);
    if (!loaded) {
      // A parser's message can quote the answer, and so anything a server echoed into it.
      const std::string status = s.oa2Wrapper->HideSecrets(document->GetStatus());
      log_.Line("ERROR - Error encountered while processing the response");
      log_.Returning(status);
      SetError(errors::kResponseUnreadable, status);
      return false;
    }
  } catch (const QOJSON_Exception& e) {
    log_.Line("ERROR - JSON Exception Encountered");
    log_.Returning(e.GetMessage());
    SetError(e.GetMessage(), "KVTL_RqExecute", "Exception", e.GetKind());
    return false;
  } catch (const std::exception&) {
    log_.Returning("ERROR - Unhandled exception during execution");
    SetError(errors::kExecuteException);
    return false;
  }

  log_.Line("Response processed successfully. Storing response for easy access.");
  s.m_Response = std::move(document);
  log_.Line("Preloading the first record in the response.");
  // Lets a caller read fields without calling RsOpenFirstRecord. The result is ignored, so an
  // answer with no record to open still counts as success. Change-data-capture answers are skipped
  // because the walking methods refuse them too.
  if (!s.queryingChangelog) s.m_Response->OpenFirstRecord();

  if (s.op == kOpQuery) {
    log_.Line("Loading query request JSON as Request object");
    // A query is composed as text, so the request document is created only now, for example
    // "CustomerQuery" with the final text, paging included, under "QueryString". It replaces
    // whatever m_Request held.
    s.m_Request = std::make_unique<ZEVAJson>(s.queryEntityType + "Query");
    s.m_Request->AddFieldWithValue("QueryString", s.query);
    s.m_RequestJSON = std::make_unique<ZEVAJson>(s.queryEntityType + "Query");
    s.m_RequestJSON->AddFieldWithValue("QueryString", s.query);
    if (ContainsIgnoringCase(s.query, "count(*)")) {
      log_.Line("Loading count of entities for easy access");
      s.m_RsCountedEntities = s.m_Response->GetTotalCountFromResponse();
      s.countingEntities = true;
    }
  }
  return true;
}

// Passes the client the id kept under `key`. RqNew, RqAddField and the other composing calls
// forget the kept id, because a changed request must not go out under the id of the earlier one.
void QOFuncs::PrepareWrite(KeptRequestId& kept, const std::string& key) {
  State().oa2Wrapper->setRequestId(kept.For(key));
}

// The id is taken off the client in either case, so that later traffic does not carry it. A status
// such as 200 or 400 shows that the server answered, which ends the kept id; with status 0 it
// stays available for repeating the same write.
void QOFuncs::SettleWrite(KeptRequestId& kept) {
  SessionState& s = State();
  s.oa2Wrapper->setRequestId("");
  if (s.oa2Wrapper->results().lastStatus != 0) kept.Forget();
}

// Returns true when the token can be used, whether or not a refresh was needed. On failure it
// copies the client's error but writes no closing log line; RenewBeforeExchange adds one.
bool QOFuncs::RefreshIfExpired() {
  SessionState& s = State();
  if (!s.oa2Wrapper->needsRefresh()) return true;
  log_.Line("Refresh needed. Calling refreshOAuth2Token...");
  if (s.oa2Wrapper->refreshOAuth2Token()) return true;
  // The record says why the refresh failed, not "Success".
  CopyClientError();
  return false;
}

// Without a begun session it returns true and attempts no refresh, because the || is evaluated
// from the left. False therefore means exactly that a refresh was tried and failed.
bool QOFuncs::RenewBeforeExchange() {
  SessionState& s = State();
  if (!s.sessionBegun || RefreshIfExpired()) return true;
  log_.Returning(s.oa2Wrapper->error().errMsg);
  return false;
}

// Counts through a query of its own and leaves the composed request, its operation and
// m_RsCountedEntities untouched. It returns -1 on failure, so 0 remains a genuine count.
int32_t QOFuncs::RqGetCountForEntity(const std::string& entity) {
  SessionState& s = State();
  qlog::Scope scope(log_, "RqGetCountForEntity");
  log_.Line("Determining entity type. Entity is a...");
  try {
    std::optional<std::string> name = CountEntityName(GetEnumForString(entity));
    if (!name) {
      log_.Returning("ERROR - Invalid entity specified.");
      SetError(errors::kCountInvalidEntity);
      return -1;
    }
    log_.Line(*name);
    // An expired token would only earn a refused count.
    if (!RenewBeforeExchange()) return -1;
    log_.Line("Counting entities with basic query...");
    // The name comes from CountEntityName rather than from the caller's spelling, so caller text
    // does not enter the query. For "Customer" it reads "Select count(*) From Customer
    // STARTPOSITION 0 MAXRESULTS 500".
    std::string countQuery = "Select count(*) From " + *name + " STARTPOSITION 0 MAXRESULTS 500";
    int32_t count = s.oa2Wrapper->CountEntities(countQuery, *name);
    if (count == -1) {
      log_.Line("ERROR - Could not get count for entity type.");
      log_.Returning(s.oa2Wrapper->error().errMsg);
      CopyClientError();
      return -1;
    }
    log_.Line("Counted Entities:");
    log_.Returning(std::to_string(count));
    return count;
  } catch (const std::exception& e) {
    log_.Line("ERROR - Exception encountered during count attempt");
    log_.Returning(e.what());
    SetError(errors::kCountException, e.what());
    return -1;
  }
}
