// Putting the composed request on the wire and loading the answer as the response.
#include <exception>

#include "document/qojson_exception.h"
#include "document/zeva_json.h"
#include "plugin/log.h"
#include "session/entity_tables.h"
#include "session/qo_funcs.h"
#include "session/query_text.h"

void QOFuncs::KeepResponseCopy(const ZEVAJson& response) {
  m_ResponseJSON = std::make_unique<ZEVAJson>();
  m_ResponseJSON->ShareLoadedTree(response);
}

void QOFuncs::KeepAnswerCopy(const std::string& text, std::string rootKey) {
  m_ResponseJSON = std::make_unique<ZEVAJson>();
  m_ResponseJSON->LoadJSONResponseIntoDoc(text, rootKey);
}

ZEVAJson* QOFuncs::ResponseCopy() {
  return m_ResponseJSON.get();
}

bool QOFuncs::RqExecute() {
  qlog::Scope scope(log_, "RqExecute");
  ClearError();
  if (!sessionBegun) {
    log_.Returning("ERROR - No request started.");
    SetError(errors::kSessionNotBegun);
    return false;
  }
  const bool batchWaiting = m_BatchRq || !m_RqBatchQueue.empty();
  // Checked before the refresh: a call with nothing to send makes no network call at all.
  if (!batchWaiting && op != kOpQuery && !m_Request) {
    log_.Returning("ERROR - No request started.");
    SetError(errors::kExecuteNoRequest);
    return false;
  }
  if (!RefreshIfExpired()) {
    return false;
  }
  if (batchWaiting) return SendBatch();
  if (op == kOpQuery) {
    if (queryingChangelog) {
      query = "entities=" + cdcEntityList + "&changedSince=" + cdcChangedSince;
      oa2Wrapper->cdcEntityList = cdcEntityList;
      oa2Wrapper->cdcChangedSince = cdcChangedSince;
    } else {
      log_.Line("Operation is a query. Ensuring STARTPOSITION and MAXRESULTS are specified");
      query = WithPagingClauses(query, startPos, maxResultsNum);
    }
  }
  m_Response.reset();

  bool sent;
  std::string rootKey;
  if (op == kOpQuery) {
    log_.Line("Executing query request...");
    sent = oa2Wrapper->executeRequest(nullptr, query, op, queryEntityType);
  } else {
    log_.Line("Executing non-query request...");
    sent = oa2Wrapper->executeRequest(nullptr, m_Request->SGetJsonForRq(), op, m_Request->getEntityType());
  }
  if (!sent) {
    log_.Line("ERROR - Error encountered in the request.");
    log_.Returning(oa2Wrapper->errMsg);
    SetError(oa2Wrapper->errMsg, oa2Wrapper->errSrc, oa2Wrapper->errType, oa2Wrapper->errCode);
    // The fault becomes the response, so that its fields can be read like a record.
    std::string faultKey = "Fault";
    m_Response = std::make_unique<ZEVAJson>();
    m_Response->LoadJSONResponseIntoDoc(oa2Wrapper->errMsg, faultKey);
    KeepResponseCopy(*m_Response);
    return false;
  }

  log_.Line("Execution successful. Processing response...");
  m_ResponseJSON.reset();
  std::unique_ptr<ZEVAJson> document;
  try {
    document = std::make_unique<ZEVAJson>();
    if (op == kOpQuery) {
      log_.Line("Processing query response");
      if (ContainsIgnoringCase(query, "count(*)")) {
        log_.Line("Loading query response, handling for a count(*) request...");
        rootKey = "QueryResponse";
      } else if (queryingChangelog) {
        rootKey = "CDCResponse";
      } else {
        log_.Line("Loading query response for general query request...");
        rootKey = queryEntityType;
      }
    } else {
      log_.Line("Processing non-query response");
      rootKey = m_Request->getEntityType();
    }
    bool loaded = document->LoadJSONResponseIntoDoc(oa2Wrapper->responseData, rootKey);
    KeepResponseCopy(*document);
    if (!loaded) {
      // A parser's message can quote the answer, and so anything a server echoed into it.
      const std::string status = oa2Wrapper->HideSecrets(document->GetStatus());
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
  m_Response = std::move(document);
  log_.Line("Preloading the first record in the response.");
  if (!queryingChangelog) m_Response->OpenFirstRecord();

  if (op == kOpQuery) {
    log_.Line("Loading query request JSON as Request object");
    m_Request = std::make_unique<ZEVAJson>(queryEntityType + "Query");
    m_Request->AddFieldWithValue("QueryString", query);
    m_RequestJSON = std::make_unique<ZEVAJson>(queryEntityType + "Query");
    m_RequestJSON->AddFieldWithValue("QueryString", query);
    if (ContainsIgnoringCase(query, "count(*)")) {
      log_.Line("Loading count of entities for easy access");
      m_RsCountedEntities = m_Response->GetTotalCountFromResponse();
      countingEntities = true;
    }
  }
  return true;
}

bool QOFuncs::RefreshIfExpired() {
  if (!oa2Wrapper->needsRefresh()) return true;
  log_.Line("Refresh needed. Calling refreshOAuth2Token...");
  if (oa2Wrapper->refreshOAuth2Token()) return true;
  // The record says why the refresh failed, not "Success".
  CopyClientError();
  return false;
}

int32_t QOFuncs::RqGetCountForEntity(const std::string& entity) {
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
    if (sessionBegun && !RefreshIfExpired()) {
      log_.Returning(oa2Wrapper->errMsg);
      return -1;
    }
    log_.Line("Counting entities with basic query...");
    std::string countQuery = "Select count(*) From " + *name + " STARTPOSITION 0 MAXRESULTS 500";
    int32_t count = oa2Wrapper->CountEntities(countQuery, *name);
    if (count == -1) {
      log_.Line("ERROR - Could not get count for entity type.");
      log_.Returning(oa2Wrapper->errMsg);
      SetError(oa2Wrapper->errMsg, oa2Wrapper->errSrc, oa2Wrapper->errType, oa2Wrapper->errCode);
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
