// The session text: the ten items a session info string encodes, written and read again with no other
// state. The session info string is this text's Base64; the codec stays with its callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qbo/secret_string.h"

// The ten items, in the order they are written.
enum class SessionItem {
  kTokenType,
  kExpiresIn,
  kRefreshToken,
  kRefreshTokenExpiresIn,
  kAccessToken,
  kExpiresOn,
  kCompanyId,
  kCallbackUrl,
  kOAuthType,
  kDebugSession,
};
constexpr size_t kSessionItemCount = 10;

// The key an item is written under ("token_type", …, "debugSession").
const char* SessionItemKey(SessionItem item);

// The items as the API client holds them. The numbers stay the texts the token endpoint gave, the line feed
// it ends them with included.
struct SessionItems {
  std::string tokenType;
  std::string expiresIn;
  SecretString refreshToken;
  std::string refreshTokenExpiresIn;
  SecretString accessToken;
  std::optional<int64_t> expiresOn;  // seconds since 1970-01-01 00:00 UTC
  std::string companyId;
  std::string callbackUrl;
  bool isOAuth2 = false;
  bool debugSession = false;
};

// "token_type=…|*|expires_in=…|*|…|*|oauth_type=2|*|debugSession=true|false": values written as they are,
// without escaping; expires_on with "%f" (an absent instant as 0.000000); oauth_type always 2, whatever
// `isOAuth2` says. A value holding "|*|", or ending in "|*", does not read back as written.
SecretString FormatSessionText(const SessionItems& items);

// What reading a session text found.
struct SessionTextReading {
  // The items read; an item repeated later wins, an item not read keeps its value of SessionItems{}.
  SessionItems items;
  // The known items in the order they stand in the text, repeats included: also where a failed read
  // stopped.
  std::vector<SessionItem> read;
  // The last value of each item read, as written (indexed by SessionItem).
  std::array<SecretString, kSessionItemCount> written;
  // Items with a key that is none of the ten; they are ignored.
  size_t unknown = 0;

  bool Has(SessionItem item) const;
};

// Reads the items of an OAuth 2.0 session text: items split at every "|*|", key before the first "=",
// value everything after it (a callback URL with its own query stays whole); keys compared
// case-sensitively. expires_on is read as an integer (leading digits, the fraction dropped), oauth_type
// is OAuth 2.0 when exactly "2", debugSession is the sandbox when exactly "true" or "1". False, with
// `error` naming the item, when a known key has no "=": the items before it are in `reading`.
bool ParseSessionText(const std::string& text, SessionTextReading* reading, std::string* error);

// True for a text saved in the older OAuth 1.0a form: one that does not hold "oauth_type=2".
bool IsLegacySessionText(const std::string& text);

// The ten pieces of a legacy text, by position.
struct LegacySessionText {
  SecretString accessTokenKey;
  SecretString accessTokenSecret;
  std::string companyId;
  SecretString oauthVerifier;
  SecretString requestTokenKey;
  SecretString requestTokenSecret;
  std::string oauthLink;
  std::string callBackUrl;
  std::string dataSource;
  std::string debugSession;  // the sandbox when exactly "true"
};

// The number of "|*|"-separated pieces of `text` (at least 1).
size_t SessionTextPieceCount(const std::string& text);

// Reads the first ten "|*|"-separated pieces of a legacy text; false when it has fewer.
bool ParseLegacySessionText(const std::string& text, LegacySessionText* legacy);
