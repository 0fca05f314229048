// An event of the local message channel: a class and an id (four-character codes) with keyword parameters
// that are texts or lists of texts. Replies have the same shape. Values are copies; nothing is shared.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace events {

using FourCharCode = uint32_t;

// 'abcd' as a code: the first character in the high byte.
constexpr FourCharCode Code(const char (&text)[5]) {
  return (static_cast<FourCharCode>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<FourCharCode>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<FourCharCode>(static_cast<unsigned char>(text[3]));
}

std::string CodeText(FourCharCode code);

using TextList = std::vector<std::string>;
using ParamValue = std::variant<std::string, TextList>;

// Outcomes of sending and handling, in the platform's numbering.
enum Status : int32_t {
  kNoErr = 0,
  kProcessNotFound = -600,    // no receiver at that process id
  kConnectionInvalid = -609,  // the receiver went away or spoke garbage
  kEventNotHandled = -1708,   // no handler for the class and id
  kTimeout = -1712,           // no reply within the time limit
  kPeerRefused = -1718,       // the other end belongs to another user
  kEventFailed = -10000,      // the handler failed
};

struct AppleEvent {
  FourCharCode eventClass = 0;
  FourCharCode eventId = 0;
  int32_t returnId = 0;
  std::map<FourCharCode, ParamValue> params;

  void SetText(FourCharCode keyword, std::string text) { params[keyword] = std::move(text); }
  void SetList(FourCharCode keyword, TextList list) { params[keyword] = std::move(list); }
  // Nothing when the parameter is absent or is a list.
  std::optional<std::string> Text(FourCharCode keyword) const;
  // Nothing when the parameter is absent or is a single text.
  std::optional<TextList> List(FourCharCode keyword) const;
  bool empty() const { return params.empty(); }
};

}  // namespace events
