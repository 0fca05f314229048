/*
 * Issues, checks, rotates and revokes tokens held in in-memory maps keyed by the token text. A
 * refresh entry and its access token name each other: issue() stores the refresh entry, then
 * add_access() creates the access token and links it back. rotate() either takes that second step
 * alone, adding an access token to a kept refresh token, or replaces the refresh token through
 * issue(). Times come in as now_ms, so the registry reads no clock of its own.
 */
#include "tools/qbo-emulator/src/token_registry.h"

#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

TokenSet TokenRegistry::issue(const std::string& environment, const std::string& realm_id,
                              long long expires_in, long long refresh_expires_in, int64_t now_ms) {
  TokenSet set;
  // Shaped like the service's tokens: an encrypted-JWT-looking access token, an "AB11…" refresh token.
  set.refresh_token = "AB11" + std::to_string((now_ms / 1000) + refresh_expires_in) + random_token(36);
  set.refresh_expires_in = refresh_expires_in;
  refresh_[set.refresh_token] =
      Refresh{environment, realm_id, "", now_ms + refresh_expires_in * 1000, now_ms};
  // The refresh entry must exist before this call, since add_access writes into it through
  // operator[], which would otherwise create a blank one.
  add_access(environment, realm_id, set.refresh_token, expires_in, now_ms, &set);
  return set;
}

void TokenRegistry::add_access(const std::string& environment, const std::string& realm_id,
                               const std::string& refresh_token, long long expires_in, int64_t now_ms,
                               TokenSet* set) {
  set->environment = environment;
  set->realm_id = realm_id;
  set->access_token = "eyJlbmMiOiJBMTI4Q0JDLUhTMjU2IiwiYWxnIjoiZGlyIn0.." + random_token(22) + "." +
                      random_token(64) + "." + random_token(22);
  set->refresh_token = refresh_token;
  set->expires_in = expires_in;
  set->expires_on_ms = now_ms + expires_in * 1000;
  access_[set->access_token] =
      Access{environment, realm_id, refresh_token,
             "AB0" + std::to_string(set->expires_on_ms / 1000) + std::string(37, 'x'), set->expires_on_ms};
  refresh_[refresh_token].access_token = set->access_token;
}

AccessCheck TokenRegistry::check_access(const std::string& token, const std::string& environment,
                                        const std::string& realm_id, int64_t now_ms,
                                        std::string* token_label) const {
  auto it = access_.find(token);
  if (it == access_.end()) {
    // The service's tokens run from about a hundred to a few thousand characters; these are 160.
    bool well_formed = token.size() >= 64 && token.size() <= 4096;
    // An unknown token is judged by length alone: an empty one or one of 64 to 4096 characters is
    // missing, a 10-character one malformed.
    return token.empty() || well_formed ? AccessCheck::kMissing : AccessCheck::kMalformed;
  }
  // An expiry equal to now counts as expired, so a token issued with expires_in of 0 or less is
  // expired from its first check.
  if (now_ms >= it->second.expires_ms) {
    *token_label = it->second.label;
    return AccessCheck::kExpired;
  }
  if (it->second.environment != environment) return AccessCheck::kWrongEnvironment;
  if (it->second.realm_id != realm_id) return AccessCheck::kWrongRealm;
  return AccessCheck::kValid;
}

std::string TokenRegistry::refresh_environment(const std::string& refresh_token, int64_t now_ms) const {
  auto it = refresh_.find(refresh_token);
  if (it == refresh_.end() || now_ms >= it->second.expires_ms) return "";
  return it->second.environment;
}

bool TokenRegistry::rotate(const std::string& refresh_token, const std::string& environment,
                           long long expires_in, long long refresh_expires_in, long long reuse_seconds,
                           int64_t now_ms, TokenSet* fresh) {
  auto it = refresh_.find(refresh_token);
  if (it == refresh_.end() || it->second.environment != environment || now_ms >= it->second.expires_ms)
    return false;
  // Copied out because erase() below destroys the entry that the iterator points to.
  std::string realm = it->second.realm_id;
  // With reuse_seconds at 86400, a token issued 3600 seconds ago is answered again, while one
  // issued exactly 86400 seconds ago is spent.
  if (reuse_seconds > 0 && now_ms - it->second.issued_ms < reuse_seconds * 1000) {
    fresh->refresh_expires_in = (it->second.expires_ms - now_ms) / 1000;
    add_access(environment, realm, refresh_token, expires_in, now_ms, fresh);
    return true;
  }
  refresh_.erase(it);
  *fresh = issue(environment, realm, expires_in, refresh_expires_in, now_ms);
  return true;
}

bool TokenRegistry::revoke_refresh(const std::string& token) {
  auto it = refresh_.find(token);
  if (it == refresh_.end()) return false;
  access_.erase(it->second.access_token);
  refresh_.erase(it);
  return true;
}

std::string TokenRegistry::add_code(const AuthorizationCode& code) {
  std::string text = "AB11" + random_token(46);
  codes_[text] = code;
  return text;
}

bool TokenRegistry::take_code(const std::string& code, int64_t now_ms, AuthorizationCode* out) {
  auto it = codes_.find(code);
  if (it == codes_.end()) return false;
  *out = it->second;
  codes_.erase(it);
  // The code is gone by now even when it had expired, and *out is filled in that case too, so
  // callers must go by the result.
  return now_ms < out->expires_ms;
}

void TokenRegistry::clear() {
  access_.clear();
  refresh_.clear();
  codes_.clear();
}

}  // namespace qbo_emulator
