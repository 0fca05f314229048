/*
 * Strips surrounding blanks by finding the first and last other characters; the string overload
 * copies the view's result.
 */
#include "platform/text/trim.h"

namespace text {

std::string Trim(const std::string& value) {
  return std::string(TrimView(value));
}

std::string_view TrimView(std::string_view value) {
  constexpr const char* kBlanks = " \t\r\n";
  const size_t first = value.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string_view();
  // A non-blank exists here, so the second search succeeds: " ab " gives 2 - 1 + 1 = 2 characters.
  return value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace text
