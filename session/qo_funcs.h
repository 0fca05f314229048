// The session controller: everything an external function needs between calls — the API client, the error
// record, the request being composed, the response being read, the batch queues and the state flags.
// One per loaded plug-in; called on FileMaker's calling thread, one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qbo/oauth2_wrapper.h"
#include "session/error_table.h"
#include "session/qo_error.h"

class BatchPage;
class ZEVAJson;

class QOFuncs {
 public:
  // `init`. `environment` (and what it points to) must outlive the controller.
  explicit QOFuncs(const core::Environment& environment);
  ~QOFuncs();
  QOFuncs(const QOFuncs&) = delete;
  QOFuncs& operator=(const QOFuncs&) = delete;

  // Life of the object.
  void InitStateFlags();
  void InitQBOEntities();
  void ClearEntities();
  void DeleteQBOEntities();

  // Error record.
  void SetError(const std::string& message, const std::string& source, const std::string& type, int32_t code);
  // Sets the error record from a row of the error table: `cause` follows the row's message (or is the whole
  // message of a row without one); `source` names the operation for a row without a source.
  void SetError(const ErrorSpec& error, const std::string& cause = "", const std::string& source = "");
  void ClearError();
  // Copies the API client's error fields of its last failure into the error record.
  void CopyClientError();

  // Session operations.
  bool beginSession(bool useSandbox);
  bool authorizeSession(const std::string& sessionString);
  bool endSession();
  bool refreshSession();
  bool SSetMinorVersion(const std::string& version);
  std::string SGetMinorVersion();

  // Request composition.
  bool RqNew(const std::string& entity, const std::string& withOperation);
  bool RqAddField(const std::string& field, const std::string& withValue);
  bool RqAddRelatedRecord(const std::string& name);
  bool RqCloseRelatedRecord();
  static std::string DetermineType(const std::string& field);
  static std::string ScrubStringForInvalidCharacters(const std::string& text);

  // Response reading.
  bool RsOpenFirstRecord();
  bool RsOpenNextRecord();
  bool RsOpenFirstRelatedRecord(const std::string& name);
  bool RsOpenNextRelatedRecord();
  bool RsCloseRelatedRecord();
  std::string RsGetFieldValue(const std::string& field);
  bool LoadJSONDoc(const std::string& text, const std::string& type);
  bool LoadXMLDoc(const std::string& text, const std::string& type);
  std::string SGetJSON(const std::string& kind);
  std::string SGetXML(const std::string& kind);

  // Request execution.
  bool RqExecute();
  int32_t RqGetCountForEntity(const std::string& entity);

  // Session info save and load.
  std::string GetZEVAAuthSerialized();
  bool SetZEVAAuthSerialized(const std::string& sessionInfo);

  // Batch queues.
  bool RqAddRequestToBatch();
  bool RsOpenFirstBatchRecord();
  bool RsOpenNextBatchRecord();
  bool SClearBatchQueues(const std::string& type);
  std::string GetJSONFromBatchQueue();
  std::string GetJSONFromRsBatchQueue();

  // Attachments and invoice sending.
  bool UploadAttachment(const std::string& path, const std::string& entityType, const std::string& entityID);
  bool UploadAttachmentFromContainer(const std::vector<unsigned char>& bytes, int32_t paramSize,
                                     const std::string& fileName, const std::string& entityType,
                                     const std::string& entityID);
  bool DownloadAttachment(const std::string& attachableID, const std::string& path);
  // The file's bytes, or nothing on failure; `fileName` receives the attachable's file name.
  std::optional<std::vector<unsigned char>> DownloadAttachmentToContainer(const std::string& attachableID,
                                                                          std::string* fileName);
  bool SSendInvoice(const std::string& invoiceID, const std::string& toEmail);

  // State (fields in declaration order; see the controller's data model).
  std::unique_ptr<OAuth2Wrapper> oa2Wrapper;
  std::unique_ptr<QOError> qoError;
  bool sessionBegun = false;
  bool hasCalledNew = false;
  bool atEndOfList = false;
  bool isQuerying = false;
  bool countingEntities = false;
  bool debugSession = false;
  std::unique_ptr<ZEVAJson> m_Request;
  std::unique_ptr<ZEVAJson> m_Response;
  std::unique_ptr<ZEVAJson> m_RequestJSON;
  std::unique_ptr<ZEVAJson> m_ResponseJSON;
  std::string query;
  std::string queryEntityType;
  int32_t startPos = 0;
  int32_t maxResultsNum = 500;
  int32_t m_RsCountedEntities = -1;
  std::unique_ptr<BatchPage> m_BatchRq;
  std::vector<std::unique_ptr<BatchPage>> m_RqBatchQueue;
  std::vector<std::unique_ptr<ZEVAJson>> m_RsBatchQueue;
  int32_t m_intBatchCount = 0;
  int32_t m_intRespIndex = 0;
  int32_t m_intRespBatchParentIndex = 0;
  int32_t op = 0;
  std::string cdcEntityList;
  std::string cdcChangedSince;
  bool queryingChangelog = false;

 private:
  const core::Environment& env_;
  qlog::Log& log_;  // the environment's

  // The batch path of RqExecute: sends every page in order, one answer page each.
  bool SendBatch();
  // Writes "Returning <logText>" and sets the error record; answers false. The caller's scope writes the
  // exit line.
  bool FailOperation(const std::string& logText, const std::string& message, const std::string& source,
                     const std::string& type, int32_t code);
  bool FailOperation(const std::string& logText, const ErrorSpec& error, const std::string& cause = "");
  // Loads the answer of an upload as the response (or, when not `sent`, the fault).
  bool FinishUpload(bool sent);
  // The temporary download link of an attachable; on failure the error record is set.
  bool RequestDownloadLink(const std::string& attachableID, std::string* link);
  bool LoadDocument(const std::string& text, const std::string& type, bool xml);

  // The copy of the last received response that SGetJSON reads: the response's own loaded tree, shared
  // (answer text is parsed once), with cursors of its own so that walking the response never moves it.
  void KeepResponseCopy(const ZEVAJson& response);
  // The same for an answer whose response is only a part of it (an upload's first item): the whole answer
  // is loaded for SGetJSON under `rootKey`.
  void KeepAnswerCopy(const std::string& text, std::string rootKey);
  ZEVAJson* ResponseCopy();

  // Renews an expired access token; false, with the client's reason in the error record, when that failed.
  bool RefreshIfExpired();
};
