#include "session/qo_funcs.h"

#include <algorithm>
#include <cmath>

#include "document/zeva_json.h"
#include "platform/bundle/settings.h"
#include "platform/log/log.h"
#include "session/batch_page.h"

namespace {

size_t MaxSessionsSetting(const platform::Settings& settings) {
  const double value = settings.GetNumber("maxSessions", static_cast<double>(QOFuncs::kDefaultMaxSessions));
  if (!(value >= 1)) return QOFuncs::kDefaultMaxSessions;  // also NaN
  return value >= 1e6 ? 1000000 : static_cast<size_t>(value);
}

}  // namespace

// The controller and state the calling thread's operations work on: set by a Caller for its call.
namespace {
thread_local const void* tController = nullptr;
thread_local void* tState = nullptr;
}  // namespace

QOFuncs::SessionState::SessionState(const core::Environment& environment, uint64_t id, uint64_t serial)
    : oa2Wrapper(std::make_unique<OAuth2Wrapper>(environment, false)),
      qoError(std::make_unique<QOError>()),
      sessionId(id) {
  log.id = "s" + std::to_string(serial);
}

QOFuncs::QOFuncs(const core::Environment& environment)
    : env_(environment), log_(*environment.log), maxSessions_(MaxSessionsSetting(*environment.settings)) {
  // The client of the first session is made with the controller, and its making is logged: the log's first
  // lines after a load show it.
  direct_ = std::make_shared<SessionState>(env_, 0, 0);
  direct_->oa2Wrapper = std::make_unique<OAuth2Wrapper>(env_);
  direct_->log.id = "s0";
}

QOFuncs::~QOFuncs() = default;

QOFuncs::SessionState& QOFuncs::State() {
  if (tController == this && tState != nullptr) return *static_cast<SessionState*>(tState);
  return *direct_;
}

namespace {

// The session this thread called for last: most calls of a script come on one thread, one after another,
// and find their state here without the registry's lock. Weak, so that a session that ended is freed.
struct LastSession {
  const void* controller = nullptr;
  uint64_t sessionId = 0;
  std::weak_ptr<void> state;
};
thread_local LastSession tLastSession;

}  // namespace

std::shared_ptr<QOFuncs::SessionState> QOFuncs::Acquire(uint64_t sessionId) {
  LastSession& last = tLastSession;
  if (last.controller == this && last.sessionId == sessionId) {
    if (std::shared_ptr<SessionState> state = std::static_pointer_cast<SessionState>(last.state.lock())) {
      // Taken up first, then checked: a release that has not yet seen this call does not go ahead (see
      // EvictIdleSessions), and one that has marked the state makes this call look it up again.
      state->callers.fetch_add(1, std::memory_order_seq_cst);
      if (!state->released.load(std::memory_order_seq_cst)) {
        state->lastUse.store(useCounter_.fetch_add(1, std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
        return state;
      }
      state->callers.fetch_sub(1, std::memory_order_release);
    }
  }
  std::string released;
  std::shared_ptr<SessionState> state;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    std::shared_ptr<SessionState>& slot = sessions_[sessionId];
    if (!slot) {
      if (sessions_.size() > maxSessions_) {
        const size_t before = sessions_.size();
        EvictIdleSessions();
        if (sessions_.size() < before) released = std::to_string(before - sessions_.size());
      }
      std::shared_ptr<SessionState>& fresh = sessions_[sessionId];
      fresh = std::make_shared<SessionState>(env_, sessionId, ++serialCounter_);
      state = fresh;
    } else {
      state = slot;
    }
    state->callers.fetch_add(1, std::memory_order_seq_cst);
    state->lastUse.store(useCounter_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  last.controller = this;
  last.sessionId = sessionId;
  last.state = state;
  if (!released.empty()) {
    log_.Line("Released the state of " + released + " idle FileMaker session(s): more than " +
              std::to_string(maxSessions_) + " sessions (setting maxSessions)");
  }
  return state;
}

void QOFuncs::Release(const std::shared_ptr<SessionState>& state) {
  state->callers.fetch_sub(1, std::memory_order_release);
}

void QOFuncs::EvictIdleSessions() {
  // The new session's own slot is in the map already (empty); it is never chosen.
  while (sessions_.size() > maxSessions_) {
    auto oldest = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (!it->second || it->second->callers.load(std::memory_order_acquire) > 0) continue;
      if (oldest == sessions_.end() || it->second->lastUse.load(std::memory_order_relaxed) <
                                           oldest->second->lastUse.load(std::memory_order_relaxed))
        oldest = it;
    }
    if (oldest == sessions_.end()) return;  // every other session is in a call: none is released
    // Marked first, then checked again: a call that took the state up from its thread's last session
    // meanwhile either sees the mark and looks the session up (and waits for this lock), or is seen here.
    SessionState& candidate = *oldest->second;
    candidate.released.store(true, std::memory_order_seq_cst);
    if (candidate.callers.load(std::memory_order_seq_cst) > 0) {
      candidate.released.store(false, std::memory_order_seq_cst);
      return;
    }
    sessions_.erase(oldest);
  }
}

void QOFuncs::EndFileMakerSession(uint64_t sessionId) {
  std::shared_ptr<SessionState> ended;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return;
    ended = std::move(it->second);
    sessions_.erase(it);
    if (ended) ended->released.store(true, std::memory_order_seq_cst);
  }
  // A call still running keeps the state until it returns; otherwise it is freed here, outside the lock.
}

size_t QOFuncs::SessionCount() const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  return sessions_.size();
}

size_t QOFuncs::CompanyCount() const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  return static_cast<size_t>(std::count_if(companies_.begin(), companies_.end(),
                                           [](const auto& entry) { return !entry.second.expired(); }));
}

std::shared_ptr<CompanySession> QOFuncs::CompanyFor(bool sandbox, const std::string& companyId) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  for (auto it = companies_.begin(); it != companies_.end();) {
    it = it->second.expired() ? companies_.erase(it) : std::next(it);
  }
  std::weak_ptr<CompanySession>& slot = companies_[{sandbox, companyId}];
  std::shared_ptr<CompanySession> company = slot.lock();
  if (!company) {
    company = std::make_shared<CompanySession>(sandbox, companyId);
    slot = company;
  }
  return company;
}

void QOFuncs::BindCompany(SessionState& s) {
  std::shared_ptr<CompanySession> company;
  switch (s.companyChoice) {
    case CompanyChoice::kLatest: {
      // Most calls find the latest company as they last saw it: no lock.
      const uint64_t version = latestVersion_.load(std::memory_order_acquire);
      if (version == s.latestSeen && s.oa2Wrapper->company()) {
        s.oa2Wrapper->PullCompany();
        s.sessionBegun = true;
        return;
      }
      std::lock_guard<std::mutex> lock(registryMutex_);
      company = latest_;
      s.latestSeen = latestVersion_.load(std::memory_order_relaxed);
      break;
    }
    case CompanyChoice::kOwn:
      company = s.ownCompany;
      break;
    case CompanyChoice::kNone:
      break;
  }
  if (company) {
    s.oa2Wrapper->AttachCompany(std::move(company));
    s.sessionBegun = true;
  } else {
    s.oa2Wrapper->DetachCompany();
    s.sessionBegun = false;
  }
}

void QOFuncs::AdoptLoadedCompany(SessionState& s) {
  OAuth2Wrapper& client = *s.oa2Wrapper;
  const ClientEndpoints& loaded = client.endpoints();
  std::shared_ptr<CompanySession> company = client.company() &&
                                                    client.company()->sandbox() == loaded.isDebugSession &&
                                                    client.company()->companyId() == loaded.companyId
                                                ? client.company()
                                                : CompanyFor(loaded.isDebugSession, loaded.companyId);
  {
    std::lock_guard<std::mutex> renewal(company->Renewal());
    const CompanyState current = company->Snapshot(nullptr);
    // A string that the company has moved on from (its refresh token is the company's, or one a refresh
    // of the company spent) keeps the company's tokens: putting the string's back would hand every
    // session of the company a refresh token the service no longer takes.
    const SecretString& refreshToken = client.tokens().refreshToken;
    const bool continued = !current.tokens.refreshToken.empty() &&
                           (current.tokens.refreshToken == refreshToken || company->Spent(refreshToken));
    CompanyState state = client.ExportCompanyState();
    if (continued) state.tokens = current.tokens;
    // The minor version a script chose wins; otherwise a company the plug-in already holds keeps its own.
    if (s.chosenMinorVersion) {
      state.MINORVERSION = *s.chosenMinorVersion;
    } else if (company->Loaded()) {
      state.MINORVERSION = current.MINORVERSION;
    }
    company->PublishAll(state);
  }
  client.AttachCompany(company);
  s.ownCompany = company;
  s.companyChoice = CompanyChoice::kOwn;
  s.sessionBegun = true;
  std::lock_guard<std::mutex> lock(registryMutex_);
  if (latest_ != company) {
    latest_ = std::move(company);
    latestVersion_.fetch_add(1, std::memory_order_release);
  }
}

void QOFuncs::AbandonLoad(SessionState& s) {
  s.oa2Wrapper->DetachCompany();
  s.ownCompany.reset();
  s.companyChoice = CompanyChoice::kNone;
  s.sessionBegun = false;
}

QOFuncs::Caller::Caller(QOFuncs& controller, uint64_t sessionId)
    : controller_(controller),
      state_(controller.Acquire(sessionId)),
      lock_(state_->callMutex),
      previous_(tController == &controller ? static_cast<SessionState*>(tState) : nullptr) {
  tController = &controller_;
  tState = state_.get();
  logCall_.emplace(controller_.log_, state_->log);
  controller_.BindCompany(*state_);
}

QOFuncs::Caller::~Caller() {
  logCall_.reset();
  tState = previous_;
  if (previous_ == nullptr) tController = nullptr;
  lock_.unlock();
  controller_.Release(state_);
}

void QOFuncs::InitStateFlags() {
  SessionState& s = State();
  s.sessionBegun = false;
  s.hasCalledNew = false;
  s.atEndOfList = false;
  s.isQuerying = false;
  s.countingEntities = false;
  s.debugSession = false;
  s.queryingChangelog = false;
}

void QOFuncs::InitQBOEntities() {
  SessionState& s = State();
  s.m_BatchRq.reset();
  s.m_Request.reset();
  s.m_Response.reset();
  s.m_RqBatchQueue.clear();
  s.m_RsBatchQueue.clear();
  s.m_intBatchCount = 0;
  s.m_intRespIndex = 0;
  s.m_intRespBatchParentIndex = 0;
  s.cdcEntityList = "";
  s.cdcChangedSince = "";
}

void QOFuncs::ClearEntities() {
  DeleteQBOEntities();
  State().m_RsCountedEntities = -1;
}

void QOFuncs::DeleteQBOEntities() {
  SessionState& s = State();
  s.m_Request.reset();
  s.m_Response.reset();
}

void QOFuncs::SetError(const std::string& message, const std::string& source, const std::string& type,
                       int32_t code) {
  SessionState& s = State();
  if (message.find("Fault") != std::string::npos) {
    auto record = std::make_unique<QOError>();
    record->setErrorFromJSON(message, source);
    s.qoError = std::move(record);
    return;
  }
  s.qoError = std::make_unique<QOError>(message, source, type, code);
}

void QOFuncs::SetError(const ErrorSpec& error, const std::string& cause, const std::string& source) {
  // The plug-in's own texts are never read as a fault document, even when a cause (a path, a parser's
  // message) holds the word "Fault".
  State().qoError =
      std::make_unique<QOError>(error.message != nullptr ? error.message + cause : cause,
                                error.source != nullptr ? error.source : source, error.type, error.code);
}

void QOFuncs::CopyClientError(const char* type) {
  const OAuth2Wrapper& client = *State().oa2Wrapper;
  const ClientError& error = client.error();
  SetError(error.errMsg, error.errSrc, type != nullptr ? type : error.errType, error.errCode);
}

void QOFuncs::ClearError() {
  SessionState& s = State();
  // Most calls find the record clear already: it is refilled in place rather than made anew.
  if (!s.qoError) {
    s.qoError = std::make_unique<QOError>("Success", "", "General", 0);
    return;
  }
  QOError& record = *s.qoError;
  if (record.Message != "Success") record.Message.assign("Success");
  record.Source.clear();
  if (record.ErrorType != "General") record.ErrorType.assign("General");
  record.ErrorCode = 0;
}

const QOError& QOFuncs::ErrorRecord() {
  SessionState& s = State();
  if (!s.qoError) s.qoError = std::make_unique<QOError>();
  return *s.qoError;
}

OAuth2Wrapper& QOFuncs::Client() {
  return *State().oa2Wrapper;
}

bool QOFuncs::AtEndOfList() {
  return State().atEndOfList;
}

bool QOFuncs::beginSession(bool /*useSandbox*/) {
  ClearError();
  SessionState& s = State();
  s.sessionBegun = false;
  // The session works with no company from now on, not even the latest one: it is not begun.
  s.companyChoice = CompanyChoice::kNone;
  s.ownCompany.reset();
  s.oa2Wrapper->DetachCompany();
  qlog::Scope scope(log_, "beginSession");
  log_.Returning("ERROR - Cannot begin session, this is a Server version.");
  SetError(errors::kCannotBeginSession);
  return false;
}

bool QOFuncs::authorizeSession(const std::string& /*sessionString*/) {
  qlog::Scope scope(log_, "authorizeSession");
  log_.Line("NOTE - This function is not necessary.");
  bool result = State().sessionBegun;
  log_.Returning(result ? "SESSION STARTED" : "SESSION NOT STARTED");
  return result;
}

bool QOFuncs::endSession() {
  ClearError();
  return true;
}

bool QOFuncs::refreshSession() {
  ClearError();
  SessionState& s = State();
  qlog::Scope scope(log_, "refreshSession");
  if (!s.sessionBegun) {
    log_.Line("Could not refresh session. Session not started.");
    SetError(errors::kSessionNotStarted);
  } else {
    log_.Line("Refreshing the session...");
    if (s.oa2Wrapper->refreshOAuth2Token()) {
      log_.Returning("Session refreshed.");
      return true;
    }
    CopyClientError();
  }
  log_.Returning("ERROR - Could not refresh the session");
  return false;
}

bool QOFuncs::SSetMinorVersion(const std::string& version) {
  SessionState& s = State();
  qlog::Scope scope(log_, "SSetMinorVersion");
  s.oa2Wrapper->setMINORVERSION(version);
  s.chosenMinorVersion = version;
  if (const std::shared_ptr<CompanySession>& company = s.oa2Wrapper->company()) {
    company->PublishMinorVersion(version);
  }
  log_.Returning("0");
  return true;
}

std::string QOFuncs::SGetMinorVersion() {
  qlog::Scope scope(log_, "SGetMinorVersion");
  const std::string& version = State().oa2Wrapper->endpoints().MINORVERSION;
  log_.Returning(version);
  return version;
}
