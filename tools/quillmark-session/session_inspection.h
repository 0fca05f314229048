// Reading a session info string for a person: its items, with the secrets masked, and what is wrong with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qsession {

struct Inspection {
  bool ok = false;
  std::string problem;                                     // one line, when !ok
  bool legacy = false;                                     // the older OAuth 1.0a form
  std::vector<std::pair<std::string, std::string>> lines;  // name, shown value; no secret in them
};

// Inspects `info` (surrounding white space is ignored) at the moment `now` (seconds since 1970).
Inspection InspectSessionInfo(const std::string& info, int64_t now);

// The items of an OAuth 2.0 session text that the plug-in reads, value by key in the order they are written
// (an item repeated later wins, as when the plug-in loads it); empty when `info` is not one.
std::vector<std::pair<std::string, std::string>> SessionItems(const std::string& info);

// A secret shown as its first four characters and its length; short ones by their length only.
std::string MaskSecret(const std::string& secret);
// "59 min 58 s", "3 d 4 h", "12 s": the two largest units of a span of seconds (at least 0).
std::string FormatSpan(int64_t seconds);
// The expiry instant as local time with its state: "… (expires in 59 min 58 s)" or "… (expired 2 h ago)".
std::string DescribeExpiry(int64_t expiresOn, int64_t now);

}  // namespace qsession
