// What every FileMaker session that works with one company shares: the company and its environment, the
// OAuth 2.0 tokens, the client credentials and the API minor version. One per company (environment and
// realm id); every member is safe to call from any thread.
//
// A client works on a copy of the state (Snapshot) taken when its call begins, and publishes what it
// changes (a refresh, a minor version) back at once. Renewal() orders the changes of the tokens: a session
// that finds the token expired renews it while it holds the lock, and the others of the company, finding
// the tokens changed once they hold it, take the renewed tokens instead of spending the refresh token that
// was just replaced.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "qbo/oauth2_tokens.h"
#include "qbo/secret_string.h"

struct CompanyState {
  OAuth2Tokens tokens;
  std::string companyId;
  std::string callbackURL;
  bool isDebugSession = false;
  bool isOAuth2 = false;
  std::string MINORVERSION = "55";
  std::string clientID;
  std::string clientIDDev;
  SecretString clientSecret;
  SecretString clientSecretDev;
};

class CompanySession {
 public:
  // The service's limit of requests in flight per company.
  static constexpr int kMaxExchangesInFlight = 10;

  CompanySession(bool sandbox, std::string companyId);
  CompanySession(const CompanySession&) = delete;
  CompanySession& operator=(const CompanySession&) = delete;

  bool sandbox() const { return sandbox_; }
  const std::string& companyId() const { return companyId_; }

  // The state and its generation, which every publication raises.
  CompanyState Snapshot(uint64_t* generation) const;
  uint64_t generation() const;
  bool HasTokens() const;
  // Whether a load has put its state here (PublishAll) since the company was made.
  bool Loaded() const;

  // Takes the tokens of `from`. `replaced` is the refresh token they renew (spent, when it differs), kept
  // so that a session string still holding it can be recognised as this company's older self.
  // Answers the generation it makes.
  uint64_t PublishTokens(const CompanyState& from, const SecretString& replaced);
  void PublishMinorVersion(const std::string& version);
  void PublishCredentials(const CompanyState& from);
  // Takes everything of `from` (a load whose tokens proved good).
  void PublishAll(const CompanyState& from);
  // Whether `refreshToken` is one a refresh of this company has replaced.
  bool Spent(const SecretString& refreshToken) const;

  // Held while the tokens are renewed or a load decides which tokens it takes.
  std::mutex& Renewal() { return renewal_; }

  // A place among the exchanges in flight for this company, held for the length of one exchange; waits
  // while kMaxExchangesInFlight are.
  class ExchangeSlot {
   public:
    explicit ExchangeSlot(CompanySession* company);  // null: no limit
    ~ExchangeSlot();
    ExchangeSlot(const ExchangeSlot&) = delete;
    ExchangeSlot& operator=(const ExchangeSlot&) = delete;

   private:
    CompanySession* company_;
  };

 private:
  // The refresh tokens replaced, newest last; a few suffice (a string is saved and loaded within hours).
  static constexpr size_t kSpentKept = 32;

  const bool sandbox_;
  const std::string companyId_;

  mutable std::mutex mutex_;
  CompanyState state_;  // guarded by mutex_
  // Written under mutex_; read without it by the check of every call (one atomic load).
  std::atomic<uint64_t> generation_{1};
  std::deque<SecretString> spent_;  // guarded by mutex_
  bool loaded_ = false;             // guarded by mutex_

  std::mutex renewal_;

  std::mutex slotsMutex_;
  std::condition_variable slotFreed_;
  int inFlight_ = 0;  // guarded by slotsMutex_
};
