// Access tokens, refresh tokens and authorization codes the emulator has issued.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qbo_emulator {

struct TokenSet {
  std::string environment;
  std::string realm_id;
  std::string access_token;
  std::string refresh_token;
  long long expires_in = 0;
  long long refresh_expires_in = 0;
  int64_t expires_on_ms = 0;
};

// kMissing: no token, or one never issued or revoked; kMalformed: a token of a length no token of the
// service has; kWrongEnvironment: a live token of the other environment; kWrongRealm: a live token of this
// environment issued for another company.
enum class AccessCheck { kValid, kMissing, kMalformed, kExpired, kWrongEnvironment, kWrongRealm };

struct AuthorizationCode {
  std::string environment;
  std::string realm_id;
  std::string client_id;
  std::string redirect_uri;
  std::string scope;
  int64_t expires_ms = 0;
};

// Not thread-safe: the caller holds the emulator's state lock.
class TokenRegistry {
 public:
  // Issues a new pair; `expires_in` seconds may be negative (already expired).
  TokenSet issue(const std::string& environment, const std::string& realm_id, long long expires_in,
                 long long refresh_expires_in, int64_t now_ms);

  // Checks `token` for this environment and realm. Unknown or revoked tokens are kMissing, or kMalformed when
  // no token could look like them (shorter or longer than any the service issues); expiry is judged
  // before where the token belongs. On kExpired, `*token_label` is a short label the 401 detail may show in
  // place of the token.
  AccessCheck check_access(const std::string& token, const std::string& environment,
                           const std::string& realm_id, int64_t now_ms, std::string* token_label) const;

  // Spends a refresh token: on success it stops working and the fresh set is returned. A refresh token
  // issued less than `reuse_seconds` ago (0: never) is not spent but answered again with a new access
  // token, its own expiry unchanged, as the service keeps a refresh token for a day.
  bool rotate(const std::string& refresh_token, const std::string& environment, long long expires_in,
              long long refresh_expires_in, long long reuse_seconds, int64_t now_ms, TokenSet* fresh);
  // The environment a live refresh token belongs to, or "" when it is unknown or spent.
  std::string refresh_environment(const std::string& refresh_token, int64_t now_ms) const;

  bool revoke_access(const std::string& token) { return access_.erase(token) > 0; }
  bool revoke_refresh(const std::string& token);

  std::string add_code(const AuthorizationCode& code);
  // Takes a code out of the registry (codes are single-use); false when it is unknown or expired.
  bool take_code(const std::string& code, int64_t now_ms, AuthorizationCode* out);

  void clear();

 private:
  struct Access {
    std::string environment, realm_id, refresh_token, label;
    int64_t expires_ms = 0;
  };
  struct Refresh {
    std::string environment, realm_id, access_token;
    int64_t expires_ms = 0;
    int64_t issued_ms = 0;
  };
  // A new access token for `refresh_token`'s set, filled into `set`.
  void add_access(const std::string& environment, const std::string& realm_id,
                  const std::string& refresh_token, long long expires_in, int64_t now_ms, TokenSet* set);
  std::map<std::string, Access> access_;
  std::map<std::string, Refresh> refresh_;
  std::map<std::string, AuthorizationCode> codes_;
};

}  // namespace qbo_emulator
