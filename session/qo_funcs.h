// The session controller: everything an external function needs between calls. One per loaded plug-in.
//
// FileMaker Server calls from many sessions at once (scheduled scripts, scripts performed on the server for
// each client, the Data API), each on a thread of its own. Each FileMaker session has its own state here —
// its API client with the last answer and failure, its error record, the request being composed, the
// response being read, the batch queues, counters and flags — so that what one script composes, reads or
// fails never shows in another's. A call reaches its session's state through a Caller, which serialises the
// calls of one session; calls of different sessions run at the same time.
//
// What belongs to a company (tokens, company, environment, client credentials, minor version) is a
// CompanySession shared by every FileMaker session that works with that company: the one it last loaded
// with KVTL_SLoadSessionInfo, or, when it has loaded none, the one most recently loaded by any session.
// A session whose load failed (or that began one with KVTL_BeginSession) works with none.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/log/log.h"
#include "qbo/company_session.h"
#include "qbo/oauth2_wrapper.h"
#include "qbo/request_id.h"
#include "session/error_table.h"
#include "session/qo_error.h"

class BatchPage;
class ZEVAJson;

class QOFuncs {
 private:
  struct SessionState;

 public:
  // The number of FileMaker sessions whose state is kept when the setting maxSessions says nothing.
  static constexpr size_t kDefaultMaxSessions = 256;

  // `init`. `environment` (and what it points to) must outlive the controller.
  explicit QOFuncs(const core::Environment& environment);
  ~QOFuncs();
  QOFuncs(const QOFuncs&) = delete;
  QOFuncs& operator=(const QOFuncs&) = delete;

  // The state of the FileMaker session `sessionId` for the length of one call on the calling thread: made
  // on the session's first call, held while the call runs (a second call of the same session waits), its
  // company attached to its client and its log lines kept with it. Every operation below works on the state
  // of the caller bound to its thread; one that runs with no Caller (a tool or a test on one thread) works
  // on the state of session 0.
  class Caller {
   public:
    Caller(QOFuncs& controller, uint64_t sessionId);
    ~Caller();
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

   private:
    QOFuncs& controller_;
    std::shared_ptr<SessionState> state_;
    std::unique_lock<std::mutex> lock_;
    std::optional<qlog::Log::Call> logCall_;
    SessionState* previous_;
  };

  // FileMaker's message that a session has ended: its state is released (once its call, if one runs, is
  // done).
  void EndFileMakerSession(uint64_t sessionId);
  // How many FileMaker sessions have state, and how many companies are held.
  size_t SessionCount() const;
  size_t CompanyCount() const;

  // Life of the object.
  void InitStateFlags();
  void InitQBOEntities();
  void ClearEntities();
  void DeleteQBOEntities();

  // Error record.
  // Sets the error record; a message holding "Fault" (an answer of the service) is read as a fault document.
  void SetError(const std::string& message, const std::string& source, const std::string& type, int32_t code);
  // Sets the error record from a row of the error table: `cause` follows the row's message (or is the whole
  // message of a row without one); `source` names the operation for a row without a source. Never read as
  // a fault document.
  void SetError(const ErrorSpec& error, const std::string& cause = "", const std::string& source = "");
  void ClearError();
  // Copies the API client's error fields of its last failure into the error record (a message holding
  // "Fault" read as a fault document); `type`, when given, stands in for the client's type.
  void CopyClientError(const char* type = nullptr);
  // The caller's error record, and its client.
  const QOError& ErrorRecord();
  OAuth2Wrapper& Client();
  // Whether the caller's response cursor has moved past the last record.
  bool AtEndOfList();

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
  // `bytes` none: the container holds no file.
  bool UploadAttachmentFromContainer(const std::optional<std::vector<unsigned char>>& bytes,
                                     int32_t paramSize, const std::string& fileName,
                                     const std::string& entityType, const std::string& entityID);
  bool DownloadAttachment(const std::string& attachableID, const std::string& path);
  // The file's bytes, or nothing on failure; `fileName` receives the attachable's file name.
  std::optional<std::vector<unsigned char>> DownloadAttachmentToContainer(const std::string& attachableID,
                                                                          std::string* fileName);
  bool SSendInvoice(const std::string& invoiceID, const std::string& toEmail);

 private:
  // Which company a FileMaker session works with.
  enum class CompanyChoice {
    kLatest,  // it has loaded none: the company most recently loaded by any session
    kOwn,     // the one its last successful load gave it
    kNone,    // its last load failed, or KVTL_BeginSession ended its session: none
  };

  // One FileMaker session's state (fields in the controller's data-model order).
  struct SessionState {
    SessionState(const core::Environment& environment, uint64_t sessionId, uint64_t serial);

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

    // The requestids of writes not yet answered (qbo/request_id.h): the composed request's, forgotten
    // whenever the request changes; the last upload's, for the same file to the same record; the last
    // invoice e-mail's, for the same invoice and address. (A batch page keeps its own.)
    KeptRequestId requestWrite;
    KeptRequestId uploadWrite;
    KeptRequestId sendWrite;

    // Which company the session works with, and the one it loaded (also kept after a failed load whose
    // own refresh renewed that company's tokens, so that they can still be saved).
    CompanyChoice companyChoice = CompanyChoice::kLatest;
    std::shared_ptr<CompanySession> ownCompany;
    // The minor version the session's script chose with KVTL_SSetMinorVersion while it worked with no
    // company: the company it loads next takes it.
    std::optional<std::string> chosenMinorVersion;

    const uint64_t sessionId;
    qlog::CallerLog log;  // its call depth and short id
    // Serialises the session's calls; `callers` counts those in progress or waiting, `lastUse` orders the
    // sessions for eviction.
    std::mutex callMutex;
    std::atomic<int> callers{0};
    std::atomic<uint64_t> lastUse{0};
    // Set when the state leaves the registry (the session ended, or was evicted): a thread that still knows
    // it looks the session up again.
    std::atomic<bool> released{false};
    // The latest company as this session last saw it, and the controller's latestVersion_ then.
    uint64_t latestSeen = 0;
  };

  // The state the operations of the calling thread work on.
  SessionState& State();
  // The session's state, made when it has none, and marked in use (REQUIRES: registryMutex_ not held).
  std::shared_ptr<SessionState> Acquire(uint64_t sessionId);
  void Release(const std::shared_ptr<SessionState>& state);
  // REQUIRES: registryMutex_ held. Past maxSessions, releases the least recently used idle session.
  void EvictIdleSessions();
  // Attaches the company the session works with to its client, and sets sessionBegun from it.
  void BindCompany(SessionState& s);
  // The company of `sandbox` and `companyId`, made when none is held. Held only while a session uses it.
  std::shared_ptr<CompanySession> CompanyFor(bool sandbox, const std::string& companyId);
  // Takes the client's company state into the company it loaded and makes it the session's and the latest.
  void AdoptLoadedCompany(SessionState& s);
  // Gives the session no company after a failed load; renewed tokens stay savable.
  void AbandonLoad(SessionState& s);
  // The load itself (its lines, its error record), into the caller's client.
  bool LoadSessionText(const std::string& sessionInfo);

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
  // The same before an exchange of the counting, attachment and invoice operations, which work without a
  // begun session too (and fail in the client then): renews only for a begun session, and on failure
  // writes the "Returning" line of the client's reason.
  bool RenewBeforeExchange();
  // Hands the client the requestid `kept` holds for the write `key` names, before the write is sent.
  void PrepareWrite(KeptRequestId& kept, const std::string& key);
  // After the write: an answer of any HTTP status settles its requestid; without one (a dropped connection,
  // a time-out) the id is kept for the same write sent again.
  void SettleWrite(KeptRequestId& kept);

  const core::Environment& env_;
  qlog::Log& log_;  // the environment's
  const size_t maxSessions_;

  // The sessions by FileMaker's id, the companies by environment and realm, the latest loaded company.
  mutable std::mutex registryMutex_;
  std::unordered_map<uint64_t, std::shared_ptr<SessionState>> sessions_;
  std::map<std::pair<bool, std::string>, std::weak_ptr<CompanySession>> companies_;
  std::shared_ptr<CompanySession> latest_;
  // Raised whenever latest_ changes, so that a call need not take the registry mutex to find it unchanged.
  std::atomic<uint64_t> latestVersion_{1};
  std::atomic<uint64_t> useCounter_{0};
  uint64_t serialCounter_ = 0;
  // The state of session 0 for callers without a Caller: tools and tests on one thread.
  std::shared_ptr<SessionState> direct_;
};
