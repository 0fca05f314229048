#include "session/qo_funcs.h"

#include "document/zeva_json.h"
#include "plugin/log.h"
#include "session/batch_page.h"

QOFuncs::QOFuncs(const core::Environment& environment) : env_(environment), log_(*environment.log) {
  oa2Wrapper = std::make_unique<OAuth2Wrapper>(env_);
  qoError = std::make_unique<QOError>();
  InitQBOEntities();
  InitStateFlags();
  ClearEntities();
  startPos = 0;
  maxResultsNum = 500;
}

QOFuncs::~QOFuncs() {
  DeleteQBOEntities();
}

void QOFuncs::InitStateFlags() {
  sessionBegun = false;
  hasCalledNew = false;
  atEndOfList = false;
  isQuerying = false;
  countingEntities = false;
  debugSession = false;
  queryingChangelog = false;
}

void QOFuncs::InitQBOEntities() {
  m_BatchRq.reset();
  m_Request.reset();
  m_Response.reset();
  m_RqBatchQueue.clear();
  m_RsBatchQueue.clear();
  m_intBatchCount = 0;
  m_intRespIndex = 0;
  m_intRespBatchParentIndex = 0;
  cdcEntityList = "";
  cdcChangedSince = "";
}

void QOFuncs::ClearEntities() {
  DeleteQBOEntities();
  m_RsCountedEntities = -1;
}

void QOFuncs::DeleteQBOEntities() {
  m_Request.reset();
  m_Response.reset();
}

void QOFuncs::SetError(const std::string& message, const std::string& source, const std::string& type,
                       int32_t code) {
  if (message.find("Fault") != std::string::npos) {
    auto record = std::make_unique<QOError>();
    record->setErrorFromJSON(message, source);
    qoError = std::move(record);
    return;
  }
  qoError = std::make_unique<QOError>(message, source, type, code);
}

void QOFuncs::SetError(const ErrorSpec& error, const std::string& cause, const std::string& source) {
  SetError(error.message != nullptr ? error.message + cause : cause,
           error.source != nullptr ? error.source : source, error.type, error.code);
}

void QOFuncs::CopyClientError() {
  SetError(oa2Wrapper->errMsg, oa2Wrapper->errSrc, oa2Wrapper->errType, oa2Wrapper->errCode);
}

void QOFuncs::ClearError() {
  // Most calls find the record clear already: it is refilled in place rather than made anew.
  if (!qoError) {
    qoError = std::make_unique<QOError>("Success", "", "General", 0);
    return;
  }
  qoError->Message.assign("Success");
  qoError->Source.clear();
  qoError->ErrorType.assign("General");
  qoError->ErrorCode = 0;
}

bool QOFuncs::beginSession(bool /*useSandbox*/) {
  ClearError();
  sessionBegun = false;
  qlog::Scope scope(log_, "beginSession");
  log_.Returning("ERROR - Cannot begin session, this is a Server version.");
  SetError(errors::kCannotBeginSession);
  return false;
}

bool QOFuncs::authorizeSession(const std::string& /*sessionString*/) {
  qlog::Scope scope(log_, "authorizeSession");
  log_.Line("NOTE - This function is not necessary.");
  bool result = sessionBegun;
  log_.Returning(result ? "SESSION STARTED" : "SESSION NOT STARTED");
  return result;
}

bool QOFuncs::endSession() {
  ClearError();
  return true;
}

bool QOFuncs::refreshSession() {
  ClearError();
  qlog::Scope scope(log_, "refreshSession");
  if (!sessionBegun) {
    log_.Line("Could not refresh session. Session not started.");
    SetError(errors::kSessionNotStarted);
  } else {
    log_.Line("Refreshing the session...");
    if (oa2Wrapper->refreshOAuth2Token()) {
      log_.Returning("Session refreshed.");
      return true;
    }
    CopyClientError();
  }
  log_.Returning("ERROR - Could not refresh the session");
  return false;
}

bool QOFuncs::SSetMinorVersion(const std::string& version) {
  qlog::Scope scope(log_, "SSetMinorVersion");
  oa2Wrapper->setMINORVERSION(version);
  log_.Returning("0");
  return true;
}

std::string QOFuncs::SGetMinorVersion() {
  qlog::Scope scope(log_, "SGetMinorVersion");
  log_.Returning(oa2Wrapper->MINORVERSION);
  return oa2Wrapper->MINORVERSION;
}
