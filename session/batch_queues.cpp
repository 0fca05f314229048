// Collecting composed requests into batch pages, sending the pages, and walking their answers item by item.
#include <exception>

#include "document/qojson_exception.h"
#include "document/zeva_json.h"
#include "platform/log/log.h"
#include "platform/text/ascii.h"
#include "qbo/batch_answer.h"
#include "session/batch_page.h"
#include "session/qo_funcs.h"

namespace {

const char kItemIdPrefix[] = "JUYP";

// An empty result means the operation has no entity form in a batch. Queries also end there, so
// the caller tests for kOpQuery separately before it refuses.
std::string OperationName(int32_t op) {
  switch (op) {
    case kOpCreate:
      return "create";
    case kOpUpdate:
      return "update";
    case kOpDelete:
      return "delete";
    default:
      return "";
  }
}

}  // namespace

// Adds the current request to the open page, opening or changing pages as needed. The counter runs
// on across pages and goes up only after an item was added, so a refused request uses up no ID.
bool QOFuncs::RqAddRequestToBatch() {
  SessionState& s = State();
  qlog::Scope scope(log_, "RqAddRequestToBatch");
  log_.Line("Determining compatibility for operation");
  const std::string operation = OperationName(s.op);
  if (operation.empty() && s.op != kOpQuery) {
    log_.Returning("ERROR - Request is using an invalid operation type.");
    SetError(errors::kBatchInvalidOperation);
    return false;
  }
  // An entity item is made from the composed document; without one nothing may reach the page.
  if (s.op != kOpQuery && !s.m_Request) {
    log_.Returning("ERROR - No request started.");
    SetError(errors::kBatchNoRequest);
    return false;
  }
  if (!s.m_BatchRq) {
    log_.Line("Creating new BatchItemRequest object");
    s.m_BatchRq = std::make_unique<BatchPage>();
  }
  // With a count of 10, the open page holds items 0 to 9: it moves to the queue and the eleventh
  // item starts a new page as number 10. The size test keeps an empty page out of the queue when
  // the count is a multiple of ten but the page has just been opened.
  if (s.m_intBatchCount >= 1 && s.m_intBatchCount % static_cast<int32_t>(BatchPage::kMaxItems) == 0 &&
      s.m_BatchRq->size() > 0) {
    log_.Line("Maximum records in batch request reached, paging to next batch");
    s.m_RqBatchQueue.push_back(std::move(s.m_BatchRq));
    s.m_BatchRq = std::make_unique<BatchPage>();
  }
  log_.Line("Populating batch item request");
  const std::string bId = kItemIdPrefix + std::to_string(s.m_intBatchCount);
  log_.Line("Adding batch ID");
  log_.Param("bId", bId);
  bool added;
  // A query goes in as its text from s.query and needs no m_Request; the other operations take
  // both the entity type and the JSON from the composed document.
  if (s.op == kOpQuery) {
    log_.Line("Adding query request");
    added = s.m_BatchRq->AddQueryItem(bId, s.query);
  } else {
    log_.Line("Setting request for operation " + operation);
    added = s.m_BatchRq->AddEntityItem(bId, operation, s.m_Request->getEntityType(),
                                       s.m_Request->SGetJsonForRq());
  }
  if (!added) {
    // A page opened for this item alone must not stay behind empty: it would be sent as an empty batch.
    if (s.m_BatchRq->size() == 0) s.m_BatchRq.reset();
    log_.Returning("ERROR - The request could not be added to the batch.");
    SetError(errors::kBatchNotAdded);
    return false;
  }
  log_.Line("Incrementing batch counter");
  ++s.m_intBatchCount;
  log_.Returning("0");
  return true;
}

// REQUIRES: the session is begun and its token fresh; a page is open or the request queue holds one.
bool QOFuncs::SendBatch() {
  SessionState& s = State();
  // The open page holds the newest items, so it joins the queue last. The move leaves m_BatchRq
  // null, and the next request added opens a new page.
  if (s.m_BatchRq) s.m_RqBatchQueue.push_back(std::move(s.m_BatchRq));
  // Earlier answers are dropped before the first send, so that a walk cannot mix them with the
  // answers of this one. The queue then fills in page order.
  s.m_Response.reset();
  s.m_ResponseJSON.reset();
  s.m_RsBatchQueue.clear();
  for (const std::unique_ptr<BatchPage>& page : s.m_RqBatchQueue) {
    // The id has to be set before each request, since each page has its own.
    s.oa2Wrapper->setRequestId(page->RequestId());
    if (!s.oa2Wrapper->executeRequest(nullptr, page->SGetJsonForRq(), kOpCreate, "Batch")) {
      CopyClientError("ERROR");
      s.m_Request.reset();
      return false;
    }
    // An answer that leaves requests of the page unanswered fails the page, so that a walk of the answers
    // cannot pass over items the service never processed.
    const std::string shortfall = BatchAnswerShortfall(s.oa2Wrapper->results().responseData, page->size());
    if (!shortfall.empty()) {
      SetError(errors::kBatchAnswerUnreadable, shortfall);
      s.m_Request.reset();
      return false;
    }
    try {
      auto answer = std::make_unique<ZEVAJson>();
      std::string rootKey = "BatchItemResponse";
      if (!answer->LoadJSONResponseIntoDoc(s.oa2Wrapper->results().responseData, rootKey)) {
        SetError(errors::kBatchAnswerUnreadable, answer->GetStatus());
        s.m_Request.reset();
        return false;
      }
      s.m_RsBatchQueue.push_back(std::move(answer));
    } catch (const QOJSON_Exception& e) {
      SetError(errors::kBatchAnswerUnreadable, e.GetMessage());
      s.m_Request.reset();
      return false;
    } catch (const std::exception&) {
      SetError(errors::kBatchException);
      s.m_Request.reset();
      return false;
    }
  }
  // Reached only when each page was sent and its answer loaded. Numbering then starts again at 0;
  // after a failure the count stays as it is.
  s.m_intBatchCount = 0;
  s.m_intRespBatchParentIndex = 0;
  return true;
}

// Starts a walk of the answers at the first item of the first page and puts both indexes at 0,
// from where RsOpenNextBatchRecord goes on.
bool QOFuncs::RsOpenFirstBatchRecord() {
  SessionState& s = State();
  qlog::Scope scope(log_, "RsOpenFirstBatchRecord");
  log_.Line("Validating response batch queue");
  if (s.m_RsBatchQueue.empty()) {
    log_.Returning("ERROR - No response batch queue loaded, or queue is empty.");
    SetError(errors::kNoBatchAnswerFirst);
    return false;
  }
  log_.Line("Getting the first batch record");
  ZEVAJson& page = *s.m_RsBatchQueue.front();
  std::string item = page.OpenFirstBatchRecord();
  bool ok = false;
  // An item comes back as text, with a marker for failure and an empty text for no item. The
  // marker is not empty, so the two cases need separate tests.
  if (item == "!!ERROR!!") {
    log_.Line("ERROR - Could not open first batch record.");
    SetError(errors::kFirstBatchRecordUnreadable, page.GetStatus());
  } else if (item.empty()) {
    log_.Line("ERROR - Could not open first batch record.");
    SetError(errors::kBatchAnswerEmpty);
  } else {
    log_.Line("Loading batch record into response memory.");
    s.m_Response = std::make_unique<ZEVAJson>();
    s.m_Response->LoadJSONIntoDoc(item);
    ok = true;
  }
  s.m_intRespIndex = 0;
  s.m_intRespBatchParentIndex = 0;
  log_.Returning(ok ? "0" : "ERROR");
  return ok;
}

// Moves one item on, across page borders. Reaching the end also returns true: a caller has to look
// at atEndOfList to stop, and m_Response still holds the last record opened.
bool QOFuncs::RsOpenNextBatchRecord() {
  SessionState& s = State();
  qlog::Scope scope(log_, "RsOpenNextBatchRecord");
  if (s.m_RsBatchQueue.empty()) {
    log_.Returning("ERROR - No response batch queue loaded, or queue is empty.");
    SetError(errors::kNoBatchAnswerNext);
    return false;
  }
  const int32_t pages = static_cast<int32_t>(s.m_RsBatchQueue.size());
  int32_t pageIndex = s.m_intRespBatchParentIndex < 0 ? 0 : s.m_intRespBatchParentIndex;
  // A negative index means no item was opened yet, so the walk starts at item 0. After item 9 of a
  // ten-item page the index is 10, which that page answers with an empty text, and the loop below
  // goes to item 0 of the next page.
  int32_t itemIndex = s.m_intRespIndex < 0 ? 0 : s.m_intRespIndex + 1;
  std::string item;
  // The saved page index can lie past a queue that has since become shorter; then nothing is read
  // and the call reports the end.
  if (pageIndex < pages)
    item = s.m_RsBatchQueue[static_cast<size_t>(pageIndex)]->OpenNthBatchRecord(itemIndex);
  // Pages whose answers hold no further item are passed over; past the last page is the end.
  while (item.empty() && pageIndex + 1 < pages) {
    log_.Line("At end of batch queue in this page. Getting next page.");
    ++pageIndex;
    s.m_intRespBatchParentIndex = pageIndex;
    itemIndex = 0;
    item = s.m_RsBatchQueue[static_cast<size_t>(pageIndex)]->OpenNthBatchRecord(0);
  }
  log_.Line("Getting next record in the batch queue");
  if (item.empty()) {
    log_.Line("End of the batch queue reached");
    s.atEndOfList = true;
    log_.Returning("0");
    return true;
  }
  // The error marker also ends the loop above, as it is not empty, so `pageIndex` still names the
  // page whose status explains the failure.
  if (item == "!!ERROR!!") {
    log_.Line("ERROR - Failed to open the next batch record");
    SetError(errors::kNextBatchRecordUnreadable,
             s.m_RsBatchQueue[static_cast<size_t>(pageIndex)]->GetStatus());
    log_.Returning("ERROR");
    return false;
  }
  log_.Line("Storing response batch record into response memory.");
  s.m_Response = std::make_unique<ZEVAJson>();
  s.m_Response->LoadJSONIntoDoc(item);
  // The index is stored only after an item was opened, so calling again at the end finds the end
  // again.
  s.m_intRespIndex = itemIndex;
  s.atEndOfList = false;
  log_.Returning("0");
  return true;
}

// The type is compared without regard to ASCII case, in the singular or the plural. An unknown
// type records an error and leaves both queues as they are.
bool QOFuncs::SClearBatchQueues(const std::string& type) {
  SessionState& s = State();
  qlog::Scope scope(log_, "SClearBatchQueues");
  log_.Line("Determining which queue to handle...");
  const std::string lower = ToLowerAscii(type);
  bool ok = true;
  if (lower == "request" || lower == "requests") {
    log_.Line("Clearing Request Batch Queue");
    s.m_RqBatchQueue.clear();
  } else if (lower == "response" || lower == "responses") {
    log_.Line("Clearing Response Batch Queue");
    s.m_RsBatchQueue.clear();
  } else if (lower == "both") {
    log_.Line("Clearing Both Batch Queues");
    s.m_RqBatchQueue.clear();
    s.m_RsBatchQueue.clear();
  } else {
    log_.Line("ERROR - Invalid type specified");
    SetError(errors::kInvalidBatchQueueType);
    ok = false;
  }
  log_.Line("Clearing batch request record, if needed");
  s.m_BatchRq.reset();
  log_.Returning(ok ? "0" : "ERROR");
  return ok;
}

// Shows the pages in the order SendBatch would send them, the open page last, with a newline after
// each. Nothing is moved or sent, and no request id is made.
std::string QOFuncs::GetJSONFromBatchQueue() {
  SessionState& s = State();
  std::string text;
  for (const std::unique_ptr<BatchPage>& page : s.m_RqBatchQueue) text += page->SGetJsonForRq() + "\n";
  if (s.m_BatchRq) text += s.m_BatchRq->SGetJsonForRq() + "\n";
  return text;
}

// The answers stand in the order their pages were sent; with no answers loaded the text is empty.
std::string QOFuncs::GetJSONFromRsBatchQueue() {
  SessionState& s = State();
  std::string text;
  for (const std::unique_ptr<ZEVAJson>& page : s.m_RsBatchQueue) text += page->SGetJsonForRq() + "\n";
  return text;
}
