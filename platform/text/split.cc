/*
 * Cuts a string at each separator by repeated searching, copying the pieces out.
 */
#include "platform/text/split.h"

namespace text {

std::vector<std::string> Split(const std::string& value, const std::string& separator) {
  // An empty separator would match without moving `start`, so the loop would never end.
  if (separator.empty()) return {value};
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = value.find(separator, start);
    // "a|*||*|b" split at "|*|" gives "a", "" and "b".
    pieces.push_back(value.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return pieces;
    start = at + separator.size();
  }
}

}  // namespace text
