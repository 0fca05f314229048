/*
 * Takes a session info string apart for display without contacting the service. InspectSessionInfo
 * checks it in layers, from Base64 through UTF-8 to the session text and its items, and stops at
 * the first layer that fails, so the problem it names is the outermost one. A legacy text branches
 * off to InspectLegacy before the current format is parsed. Both give name and value lines with
 * the secrets masked, whereas SessionItems returns the values as they are. Decoded text is
 * overwritten with zeros once it has been read.
 */
#include "tools/quillmark-session/session_inspection.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/text/base64.h"
#include "platform/text/trim.h"
#include "platform/text/utf8.h"
#include "qbo/base64.h"
#include "qbo/session_text.h"

namespace qsession {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decides which items go through MaskSecret; a new item that holds a credential has to be added
// here, or it is printed in full.
bool IsSecret(SessionItem item) {
  return item == SessionItem::kRefreshToken || item == SessionItem::kAccessToken;
}

// A value for the terminal: the line feed the token endpoint's numbers arrive with is left out, and other
// control characters are shown as "?".
std::string Shown(const std::string& value) {
  // A value of "3600\n" shows as "3600", and one made only of line ends as "(empty)". Bytes from
  // 0x80 up are kept, so UTF-8 text stays readable.
  std::string text = value;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (static_cast<unsigned char>(c) < ' ' || c == 127) c = '?';
  return text.empty() ? "(empty)" : text;
}

// A character for a message: printable ASCII as itself, anything else as its byte value.
std::string CharacterName(unsigned char c) {
  char text[16];
  if (c > 32 && c < 127)
    std::snprintf(text, sizeof text, "'%c'", c);
  else
    std::snprintf(text, sizeof text, "byte 0x%02X", c);
  return text;
}

// Strictly Base64 (the plug-in's decoder would instead stop quietly at the first stray character and read
// only what comes before it); "" when it is, else why not.
std::string Base64Problem(const std::string& text) {
  // At most two "=" are taken off the end; a third stays in the text and is reported as a stray
  // character.
  size_t end = text.size();
  size_t padding = 0;
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  for (size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool inAlphabet = c != 0 && std::string(kAlphabet).find(static_cast<char>(c)) != std::string::npos;
    if (!inAlphabet)
      return "not Base64: " + CharacterName(c) + " at position " + std::to_string(i + 1) + " of " +
             std::to_string(text.size());
  }
  // A single character left over carries six bits, too few for a byte. Missing padding is accepted
  // but partial padding is not: "TQ" and "TQ==" pass, "TQ=" fails.
  if (end % 4 == 1 || (padding > 0 && text.size() % 4 != 0))
    return "not Base64: " + std::to_string(text.size()) + " characters do not make whole groups of four";
  return "";
}

Inspection Fail(const std::string& problem) {
  Inspection result;
  result.problem = problem;
  return result;
}

// The whole text must be used up: "12x" stops at the "x" and is refused.
bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0';
}

Inspection InspectLegacy(const std::string& text) {
  LegacySessionText pieces;
  // Looking like a legacy text is not enough: the pieces must parse too, and if they do not, the
  // message gives the number found.
  if (!ParseLegacySessionText(text, &pieces))
    return Fail("damaged: neither an OAuth 2.0 session (no oauth_type=2) nor a legacy OAuth 1.0a session (" +
                std::to_string(SessionTextPieceCount(text)) + " of its ten pieces)");
  Inspection result;
  result.ok = true;
  result.legacy = true;
  result.lines.emplace_back("form", "legacy OAuth 1.0a session (the plug-in migrates it to OAuth 2.0)");
  result.lines.emplace_back("AccessTokenKey", MaskSecret(pieces.accessTokenKey.value()));
  result.lines.emplace_back("AccessTokenSecret", MaskSecret(pieces.accessTokenSecret.value()));
  result.lines.emplace_back("CompanyId", Shown(pieces.companyId));
  result.lines.emplace_back("OAuthVerifier", MaskSecret(pieces.oauthVerifier.value()));
  result.lines.emplace_back("RequestTokenKey", MaskSecret(pieces.requestTokenKey.value()));
  result.lines.emplace_back("RequestTokenSecret", MaskSecret(pieces.requestTokenSecret.value()));
  result.lines.emplace_back("OAuthLink", Shown(pieces.oauthLink));
  result.lines.emplace_back("CallBackURL", Shown(pieces.callBackUrl));
  result.lines.emplace_back("DataSource", Shown(pieces.dataSource));
  // Exactly "true" counts as sandbox; any other text, an empty one included, is labelled
  // production.
  result.lines.emplace_back(
      "isDebugSession",
      Shown(pieces.debugSession) + (pieces.debugSession == "true" ? " (sandbox)" : " (production)"));
  return result;
}

}  // namespace

// The length is counted in bytes. With 12 the result is four characters and "... (12 characters)";
// with 11 it is "(11 characters)" alone.
std::string MaskSecret(const std::string& secret) {
  if (secret.empty()) return "(empty)";
  std::string length = "(" + std::to_string(secret.size()) + " characters)";
  // Four characters of a short text would give away too much of it.
  if (secret.size() < 12) return length;
  return secret.substr(0, 4) + "... " + length;
}

// Gives the largest unit that is not zero and the one right below it, rounded down: 93784 seconds
// are 1 d 2 h 3 min 4 s and become "1 d 2 h".
std::string FormatSpan(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::pair<int64_t, const char*> units[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
  std::string text;
  for (const auto& [size, name] : units) {
    int64_t count = seconds / size;
    seconds %= size;
    if (text.empty()) {
      // Leading zero units are skipped, except seconds, so that a span of 0 still reads "0 s".
      if (count == 0 && size != 1) continue;
      text = std::to_string(count) + " " + name;
    } else {
      if (count != 0) text += " " + std::to_string(count) + " " + name;  // "3 h", not "3 h 0 min"
      break;
    }
  }
  return text;
}

// The moment is given in the machine's local time zone. When `now` equals `expiresOn` the token
// already counts as expired, "0 s ago".
std::string DescribeExpiry(int64_t expiresOn, int64_t now) {
  std::time_t t = static_cast<std::time_t>(expiresOn);
  std::tm local{};
  localtime_r(&t, &local);
  char moment[64];
  std::strftime(moment, sizeof moment, "%Y-%m-%d %H:%M:%S %Z", &local);
  // As the plug-in judges it: a token is used until the second it expires.
  if (now < expiresOn) return std::string(moment) + " (expires in " + FormatSpan(expiresOn - now) + ")";
  return std::string(moment) + " (expired " + FormatSpan(now - expiresOn) + " ago)";
}

// The values come back unmasked, so callers must not print them as they are. A string that does
// not decode or is a legacy session gives an empty list.
std::vector<std::pair<std::string, std::string>> SessionItems(const std::string& info) {
  std::vector<std::pair<std::string, std::string>> items;
  std::optional<std::string> text = Base64Decode(text::Trim(info));
  if (!text || IsLegacySessionText(*text)) return items;
  SessionTextReading reading;
  std::string damage;
  // The outcome is not checked: whatever items the reading holds are listed, and a caller has to
  // look for the ones it needs.
  ParseSessionText(*text, &reading, &damage);
  text->assign(text->size(), '\0');
  for (size_t i = 0; i < kSessionItemCount; ++i) {
    SessionItem item = static_cast<SessionItem>(i);
    if (reading.Has(item)) items.emplace_back(SessionItemKey(item), reading.written[i].value());
  }
  return items;
}

Inspection InspectSessionInfo(const std::string& info, int64_t now) {
  std::string trimmed = text::Trim(info);
  if (trimmed.empty()) return Fail("empty: no session info string given");
  std::string problem = Base64Problem(trimmed);
  if (!problem.empty()) return Fail(problem);
  // The strict check above has passed, so this decoder meets no stray character that would end it
  // early.
  std::string bytes = text::DecodeBase64Prefix(trimmed);
  if (bytes.find('\0') != std::string::npos)
    return Fail("not a session text: the decoded bytes hold a zero byte");
  if (!text::IsValidUtf8(bytes)) return Fail("not UTF-8: the decoded bytes are not UTF-8 text");
  if (IsLegacySessionText(bytes)) {
    Inspection legacy = InspectLegacy(bytes);
    // Wiped only now, because InspectLegacy still needed the text.
    bytes.assign(bytes.size(), '\0');
    return legacy;
  }

  SessionTextReading reading;
  std::string damage;
  bool parsed = ParseSessionText(bytes, &reading, &damage);
  // Comes before the check of `parsed`, so the tokens are cleared from this buffer on the failing
  // path too.
  bytes.assign(bytes.size(), '\0');
  if (!parsed) return Fail("damaged: " + damage + " (the plug-in refuses the string)");

  // Gathers all absent items, so that one message names them together. The code below reads every
  // entry of `written` and relies on none being absent.
  std::string missing;
  for (size_t i = 0; i < kSessionItemCount; ++i)
    if (!reading.Has(static_cast<SessionItem>(i)))
      missing += std::string(missing.empty() ? "" : ", ") + SessionItemKey(static_cast<SessionItem>(i));
  if (!missing.empty()) return Fail("damaged: missing items: " + missing);
  const std::string& expiresOn = reading.written[static_cast<size_t>(SessionItem::kExpiresOn)].value();
  if (!IsNumber(expiresOn)) return Fail("damaged: expires_on is not a number of seconds: " + expiresOn);

  Inspection result;
  result.ok = true;
  for (size_t i = 0; i < kSessionItemCount; ++i) {
    SessionItem item = static_cast<SessionItem>(i);
    const std::string& value = reading.written[i].value();
    std::string shown = IsSecret(item) ? MaskSecret(value) : Shown(value);
    if (item == SessionItem::kExpiresOn) {
      // Zero is not shown as a date, which would be the start of 1970, but as having no expiry
      // time.
      shown = *reading.items.expiresOn == 0 ? value + " (none: the plug-in refreshes the token first)"
                                            : DescribeExpiry(*reading.items.expiresOn, now);
    } else if (item == SessionItem::kDebugSession) {
      shown += reading.items.debugSession ? " (sandbox)" : " (production)";
    }
    result.lines.emplace_back(SessionItemKey(item), shown);
  }
  // Unknown items do not make the string invalid; they are only counted, as "1 unknown item" or "2
  // unknown items".
  if (reading.unknown > 0)
    result.lines.emplace_back("(other)", std::to_string(reading.unknown) + " unknown item" +
                                             (reading.unknown == 1 ? "" : "s") + ", ignored by the plug-in");
  return result;
}

}  // namespace qsession
