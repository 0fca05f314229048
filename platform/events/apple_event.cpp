/*
 * Unpacks codes into characters and reads parameters by type, so a value of the wrong type looks
 * the same as a missing keyword.
 */
#include "platform/events/apple_event.h"

namespace events {

std::string CodeText(FourCharCode code) {
  std::string text(4, ' ');
  // Shifts of 24, 16, 8 and 0 take the high byte first: 0x61626364 gives "abcd".
  for (size_t i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return text;
}

std::optional<std::string> AppleEvent::Text(FourCharCode keyword) const {
  auto it = params.find(keyword);
  if (it == params.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
  return std::get<std::string>(it->second);
}

std::optional<TextList> AppleEvent::List(FourCharCode keyword) const {
  auto it = params.find(keyword);
  if (it == params.end() || !std::holds_alternative<TextList>(it->second)) return std::nullopt;
  return std::get<TextList>(it->second);
}

}  // namespace events
