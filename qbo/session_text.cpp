/*
 * Writes session items as one text of key=value pieces and reads such a text back, and also reads
 * the legacy form, whose pieces have no keys and count by position. Both readers cut the text with
 * Pieces, copy what they need into the caller's struct and then wipe the cut copies, because these
 * hold tokens. IsLegacySessionText tells which reader fits a text. Keyed reading goes through
 * ItemOfKey and Apply and depends on kKeys standing in the order of SessionItem.
 */
#include "qbo/session_text.h"

#include <cstdio>
#include <cstdlib>

// An item inserted before kDebugSession breaks the build here until kSessionItemCount is raised;
// kKeys then needs the new key at the same index. The check relies on kDebugSession staying the
// last item.
static_assert(static_cast<size_t>(SessionItem::kDebugSession) + 1 == kSessionItemCount,
              "one key for each item");

namespace {

const char kSeparator[] = "|*|";
// sizeof counts the terminating zero, so the separator is 4 - 1 = 3 characters long.
constexpr size_t kSeparatorSize = sizeof kSeparator - 1;

// Indexed by the numeric value of SessionItem, in both directions. FormatSessionText spells the
// same keys out itself, so a changed key has to change there too.
const char* const kKeys[kSessionItemCount] = {
    "token_type",   "expires_in",   "refresh_token", "x_refresh_token_expires_in",
    "access_token", "expires_on",   "companyId",     "callbackUrl",
    "oauth_type",   "debugSession",
};

// The pieces of `text` between the separators; the caller wipes them.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // The result has at least one piece: an empty text gives one empty piece, and "a|*||*|b" gives
  // "a", "" and "b".
  while (true) {
    size_t at = text.find(kSeparator, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + kSeparatorSize;
  }
}

void Wipe(std::vector<std::string>& pieces) {
  // Each piece keeps its length, so the zeros fit into the buffer that holds the characters and
  // overwrite them in place.
  for (std::string& piece : pieces) piece.assign(piece.size(), '\0');
}

std::optional<SessionItem> ItemOfKey(const std::string& key) {
  for (size_t i = 0; i < kSessionItemCount; ++i)
    if (key == kKeys[i]) return static_cast<SessionItem>(i);
  return std::nullopt;
}

void Apply(SessionItem item, const std::string& value, SessionItems* items) {
  switch (item) {
    case SessionItem::kTokenType:
      items->tokenType = value;
      break;
    case SessionItem::kExpiresIn:
      items->expiresIn = value;
      break;
    case SessionItem::kRefreshToken:
      items->refreshToken = value;
      break;
    case SessionItem::kRefreshTokenExpiresIn:
      items->refreshTokenExpiresIn = value;
      break;
    case SessionItem::kAccessToken:
      items->accessToken = value;
      break;
    case SessionItem::kExpiresOn:
      // strtoll stops at the first character that is not part of the number: "1700000000.000000"
      // gives 1700000000. A value without leading digits gives 0, not an absent instant.
      items->expiresOn = static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10));
      break;
    case SessionItem::kCompanyId:
      items->companyId = value;
      break;
    case SessionItem::kCallbackUrl:
      items->callbackUrl = value;
      break;
    case SessionItem::kOAuthType:
      items->isOAuth2 = value == "2";
      break;
    case SessionItem::kDebugSession:
      items->debugSession = value == "true" || value == "1";
      break;
  }
}

}  // namespace

const char* SessionItemKey(SessionItem item) {
  return kKeys[static_cast<size_t>(item)];
}

SecretString FormatSessionText(const SessionItems& items) {
  // The longest output is a sign, 19 digits, a point, six decimals and the terminating zero, 28
  // characters in all.
  char expiresOn[64];
  std::snprintf(expiresOn, sizeof expiresOn, "%f",
                items.expiresOn ? static_cast<double>(*items.expiresOn) : 0.0);
  // The fixed oauth_type=2 is the mark IsLegacySessionText searches for, so a text written here is
  // never taken for a legacy one.
  return "token_type=" + items.tokenType + "|*|expires_in=" + items.expiresIn +
         "|*|refresh_token=" + items.refreshToken.value() +
         "|*|x_refresh_token_expires_in=" + items.refreshTokenExpiresIn +
         "|*|access_token=" + items.accessToken.value() + "|*|expires_on=" + expiresOn +
         "|*|companyId=" + items.companyId + "|*|callbackUrl=" + items.callbackUrl + "|*|oauth_type=2" +
         "|*|debugSession=" + (items.debugSession ? "true" : "false");
}

bool SessionTextReading::Has(SessionItem item) const {
  for (SessionItem seen : read)
    if (seen == item) return true;
  return false;
}

bool ParseSessionText(const std::string& text, SessionTextReading* reading, std::string* error) {
  *reading = SessionTextReading();
  std::vector<std::string> pieces = Pieces(text);
  bool ok = true;
  for (const std::string& piece : pieces) {
    size_t eq = piece.find('=');
    // Without "=", eq is npos and the whole piece is the key. A bare "companyId" is therefore
    // recognised and fails below, while an unknown or empty piece, such as one after a trailing
    // separator, is only counted.
    std::optional<SessionItem> item = ItemOfKey(piece.substr(0, eq));
    if (!item) {
      ++reading->unknown;
      continue;
    }
    if (eq == std::string::npos) {
      *error = std::string("the item ") + SessionItemKey(*item) + " has no \"=\" and no value";
      ok = false;
      // Leaves the loop instead of returning, so that the pieces are wiped on failure too.
      break;
    }
    SecretString value = piece.substr(eq + 1);
    Apply(*item, value.value(), &reading->items);
    reading->written[static_cast<size_t>(*item)] = value;
    reading->read.push_back(*item);
  }
  Wipe(pieces);
  return ok;
}

bool IsLegacySessionText(const std::string& text) {
  // An empty text counts as legacy too; ParseLegacySessionText then turns it away, as it has one
  // piece.
  return text.find("oauth_type=2") == std::string::npos;
}

size_t SessionTextPieceCount(const std::string& text) {
  // Starts at one because n separators enclose n + 1 pieces. Counting in place makes no copies
  // that would need wiping.
  size_t count = 1;
  for (size_t at = text.find(kSeparator); at != std::string::npos;
       at = text.find(kSeparator, at + kSeparatorSize))
    ++count;
  return count;
}

bool ParseLegacySessionText(const std::string& text, LegacySessionText* legacy) {
  std::vector<std::string> pieces = Pieces(text);
  // Checked before the first assignment, so a failed read leaves `legacy` untouched. Only the
  // number of pieces matters: empty ones hold their position and are accepted.
  if (pieces.size() < 10) {
    Wipe(pieces);
    return false;
  }
  legacy->accessTokenKey = pieces[0];
  legacy->accessTokenSecret = pieces[1];
  legacy->companyId = pieces[2];
  legacy->oauthVerifier = pieces[3];
  legacy->requestTokenKey = pieces[4];
  legacy->requestTokenSecret = pieces[5];
  legacy->oauthLink = pieces[6];
  legacy->callBackUrl = pieces[7];
  legacy->dataSource = pieces[8];
  legacy->debugSession = pieces[9];
  Wipe(pieces);
  return true;
}
