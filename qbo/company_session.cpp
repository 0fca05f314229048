/*
 * Keeps one company's state consistent for many threads and limits how many exchanges run for it
 * at once. Callers copy the state together with its generation, work on the copy, and hand back
 * the part they changed through a Publish method. Each of those raises the generation inside the
 * same lock as the change, so an unchanged number means the copy is still current. The slots use
 * their own mutex, so waiting for a place does not block readers of the state.
 */
#include "qbo/company_session.h"

#include <utility>

CompanySession::CompanySession(bool sandbox, std::string companyId)
    : sandbox_(sandbox), companyId_(std::move(companyId)) {
  state_.isDebugSession = sandbox_;
  state_.companyId = companyId_;
}

CompanyState CompanySession::Snapshot(uint64_t* generation) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Read under the lock publishers hold, so number and copy belong together; the mutex already
  // orders them, hence relaxed.
  if (generation != nullptr) *generation = generation_.load(std::memory_order_relaxed);
  return state_;
}

uint64_t CompanySession::generation() const {
  return generation_.load(std::memory_order_acquire);
}

bool CompanySession::HasTokens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !state_.tokens.refreshToken.empty() || !state_.tokens.accessTokenKey.empty();
}

bool CompanySession::Loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

uint64_t CompanySession::PublishTokens(const CompanyState& from, const SecretString& replaced) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A refresh that keeps the same refresh token must not record it, or Spent would report the live
  // token as replaced.
  if (!replaced.empty() && !(replaced == from.tokens.refreshToken)) {
    spent_.push_back(replaced);
    // The 33rd entry pushes out the oldest.
    if (spent_.size() > kSpentKept) spent_.pop_front();
  }
  state_.tokens = from.tokens;
  // fetch_add answers the old value: the first publication turns 1 into 2 and returns 2.
  return generation_.fetch_add(1, std::memory_order_release) + 1;
}

void CompanySession::PublishMinorVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.MINORVERSION = version;
  generation_.fetch_add(1, std::memory_order_release);
}

void CompanySession::PublishCredentials(const CompanyState& from) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.clientID = from.clientID;
  state_.clientIDDev = from.clientIDDev;
  state_.clientSecret = from.clientSecret;
  state_.clientSecretDev = from.clientSecretDev;
  generation_.fetch_add(1, std::memory_order_release);
}

void CompanySession::PublishAll(const CompanyState& from) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = from;
  // The company and environment are this session's own, whatever the client held.
  state_.companyId = companyId_;
  state_.isDebugSession = sandbox_;
  loaded_ = true;
  generation_.fetch_add(1, std::memory_order_release);
}

bool CompanySession::Spent(const SecretString& refreshToken) const {
  if (refreshToken.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const SecretString& token : spent_) {
    if (token == refreshToken) return true;
  }
  return false;
}

CompanySession::ExchangeSlot::ExchangeSlot(CompanySession* company) : company_(company) {
  if (company_ == nullptr) return;
  std::unique_lock<std::mutex> lock(company_->slotsMutex_);
  // The condition is tested again after every wake-up, so an eleventh caller proceeds only once
  // inFlight_ has dropped below 10.
  company_->slotFreed_.wait(lock, [this] { return company_->inFlight_ < kMaxExchangesInFlight; });
  ++company_->inFlight_;
}

CompanySession::ExchangeSlot::~ExchangeSlot() {
  if (company_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(company_->slotsMutex_);
    --company_->inFlight_;
  }
  company_->slotFreed_.notify_one();
}
