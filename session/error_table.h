// Every error the controller sets with a text of its own: the message, the source, the type and the code
// that KVTL_SGetStatus reports, in one table. A row without a message takes the cause's own text (a
// parser's status, an exception's message), given where the error is set; a row with one has the cause,
// when one is given, appended. A row without a source takes the name of the operation that sets it.
// Errors copied from the API client keep the client's fields and are not rows here.
#pragma once

#include <cstdint>
#include <vector>

struct ErrorSpec {
  const char* name;
  const char* message;  // nullptr: the cause's own text
  const char* source;   // nullptr: the operation's name, given where the error is set
  const char* type;
  int32_t code;
};

// clang-format off
#define QUILLMARK_ERRORS(X) \
  /* Frames of the external functions and the log functions. */ \
  X(kParameterCount, "Invalid number of parameters", "Validation", "ERROR", -3) \
  X(kFunctionException, nullptr, nullptr, "EXCEPTION", -990) \
  X(kLogFileNotOpened, "Log file cannot be opened: ", "KVTL_LogSet", "Error", -200) \
  X(kLoggerNotActive, "Logger is not active", "LogClear", "ERROR", -200) \
  /* Sessions. */ \
  X(kCannotBeginSession, "Cannot begin session. Please load session information using KVTL_SLoadSessionInfo instead.", "KVTL_BeginSession", "ERROR", -1000) \
  X(kSessionNotStarted, "Session not started.", "refreshSession", "ERROR", -1000) \
  X(kSaveNotBegun, "Cannot save session information. Session not begun or authorized.", "KVTL_SSaveSessionInfo", "Error", -1000) \
  X(kSaveException, "Error creating the OAuth Session Information.", "KVTL_SSaveSessionInfo", "Exception", -990) \
  X(kSessionInfoInvalid, "Session info string is invalid. Please specify a valid session info string.", "SLoadSessionInfo", "EXCEPTION", -1000) \
  X(kTokenTestNoAnswer, "No valid response from testing OAuth2 access token.", "SLoadSessionInfo", "Exception", -1000) \
  X(kLoadException, "Error decoding the OAuth Session Information.", "KVTL_SLoadSessionInfo", "Exception", -990) \
  /* Composing a request. */ \
  X(kInvalidOperation, "Invalid operation defined.", "KVTL_RqNew", "Validation Error", -500) \
  X(kChangeDataCaptureNotQuery, "Invalid entity defined; cannot request a ChangeDataCApture for any operation other than \"Query\".", "KVTL_RqNew", "Validation Error", -501) \
  X(kInvalidEntity, "Invalid entity defined.", "KVTL_RqNew", "Validation Error", -501) \
  X(kInvalidSendField, "Invalid field for Send operation. Only the Id and Email fields are supported.", "KVTL_RqAddFieldWithValue", "Error", -504) \
  X(kFieldNotAdded, nullptr, "KVTL_RqAddFieldWithValue", "Error", -504) \
  X(kNoObjectToModify, "No object loaded that could be modified.", "KVTL_RqAddFieldWithValue", "Error", -504) \
  X(kInvalidCdcField, "Invalid field for CDC operation. Only the EntityList and ChangedSince fields are supported.", "KVTL_RqAddFieldWithValue", "Error", -504) \
  X(kAddRelatedNoRequest, "No request started.", "KVTL_RqAddRelatedRecord", "Error", -504) \
  X(kRelatedNotAdded, nullptr, "KVTL_RqAddRelatedRecord", "Error", -504) \
  X(kAddRelatedException, "Exception when attempting to add a related record.", "KVTL_RqAddRelatedRecord", "Exception", -990) \
  X(kCloseRelatedNoRequest, "No request started.", "KVTL_RqCloseRelatedRecord", "Error", -504) \
  X(kRelatedNotClosed, nullptr, "KVTL_RqCloseRelatedRecord", "Error", -504) \
  X(kCloseRelatedException, "Exception when attempting to close a related record.", "KVTL_RqCloseRelatedRecord", "Exception", -990) \
  /* Executing a request and counting. */ \
  X(kSessionNotBegun, "Session not authenticated or begun.", "KVTL_RqExecute", "Error", -1001) \
  X(kExecuteNoRequest, "No request started.", "KVTL_RqExecute", "Error", -504) \
  X(kResponseUnreadable, nullptr, "KVTL_RqExecute", "Error", -1000) \
  X(kExecuteException, "Unhandled exception during execution.", "KVTL_RqExecute", "Exception", -990) \
  X(kCountInvalidEntity, "Invalid entity specified.", "KVTL_SCountEntities", "Error", -501) \
  X(kCountException, nullptr, "KVTL_SCountEntities", "Exception", -990) \
  /* Reading the response. */ \
  X(kNoRecords, "KVTL_RqExecute not called or no records available.", nullptr, "Error", -504) \
  X(kCdcRefusal, "Unable to process contents of a CDC request. Please use native FileMaker JSON parsing for processing the request.", nullptr, "Error", -504) \
  X(kRecordNotOpened, nullptr, nullptr, "Error", -504) \
  X(kWalkException, nullptr, nullptr, "Error", -990) \
  X(kNoResponseLoaded, "No request executed or response not loaded.", nullptr, "Error", -504) \
  X(kFieldReadException, nullptr, nullptr, "Exception", -990) \
  X(kXmlLoadException, "Unknown exception when attempting to load XML.", "UseXML", "EXCEPTION", -990) \
  X(kJsonLoadException, "Unknown exception when attempting to load JSON.", "UseJSON", "EXCEPTION", -990) \
  /* Batches. */ \
  X(kBatchInvalidOperation, "Invalid request operation type. Only Create, Update, Delete and Query requests can be added to the batch.", "KVTL_RqAddRequestToBatch", "ERROR", -4) \
  X(kBatchNoRequest, "No request started.", "KVTL_RqAddRequestToBatch", "ERROR", -4) \
  X(kBatchNotAdded, "The request could not be added to the batch.", "KVTL_RqAddRequestToBatch", "ERROR", -4) \
  X(kBatchAnswerUnreadable, nullptr, "RqExecute", "ERROR", -1000) \
  X(kBatchException, "Unhandled exception in execution", "RqExecute", "ERROR", -1000) \
  X(kNoBatchAnswerFirst, "No response batch queue loaded.", "KVTL_RsOpenFirstBatchRecord", "ERROR", -1000) \
  X(kFirstBatchRecordUnreadable, nullptr, "RsOpenFirstBatchRecord", "ERROR", -1000) \
  X(kBatchAnswerEmpty, "The batch answer holds no items.", "RsOpenFirstBatchRecord", "ERROR", -1000) \
  X(kNoBatchAnswerNext, "No response batch queue loaded.", "RsOpenNextBatchRecord", "ERROR", -1000) \
  X(kNextBatchRecordUnreadable, nullptr, "RsOpenNextBatchRecord", "ERROR", -1000) \
  X(kInvalidBatchQueueType, "Invalid batch queue type specified", "SClearBatchQueues", "ERROR", -1000) \
  /* Attachments and invoice sending. */ \
  X(kUploadAnswerUnreadable, nullptr, "UploadAttachment", "Error", -1000) \
  X(kUploadException, "Unhandled exception during execution.", "UploadAttachment", "Exception", -990) \
  X(kUploadNoPath, "Invalid file path specified", "UploadAttachment", "ERROR", -4) \
  X(kUploadNoData, "Invalid file data specified", "UploadAttachment", "ERROR", -4) \
  X(kUploadNoEntityType, "Invalid entity type specified", "UploadAttachment", "ERROR", -4) \
  X(kUploadNoEntityId, "Invalid entity ID specified", "UploadAttachment", "ERROR", -4) \
  X(kUploadNoFileName, "Invalid file name specified", "UploadAttachment", "ERROR", -4) \
  X(kDownloadLinkException, nullptr, "DownloadAttachment", "EXCEPTION", -990) \
  X(kDownloadNoAttachableId, "Attachable ID cannot be empty.", "DownloadAttachment", "ERROR", -4) \
  X(kDownloadPathInvalid, "FilePath is invalid.", "DownloadAttachment", "ERROR", -1000) \
  X(kDownloadFailed, "Failed to download file from the download URL", "DownloadAttachment", "ERROR", -1000) \
  X(kDownloadFileUnreadable, "File could not be read.", "DownloadAttachment", "ERROR", -1000) \
  X(kSendNoInvoiceId, "Invoice ID is blank or not defined", "SSendInvoice", "ERROR", -4)
// clang-format on

namespace errors {
#define QUILLMARK_ERROR_ROW(id, message, source, type, code) \
  inline constexpr ErrorSpec id{#id, message, source, type, code};
QUILLMARK_ERRORS(QUILLMARK_ERROR_ROW)
#undef QUILLMARK_ERROR_ROW
}  // namespace errors

// Every row, in the table's order.
const std::vector<const ErrorSpec*>& AllErrors();
