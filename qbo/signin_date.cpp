/*
 * Parses a date with its UTC offset, then subtracts the offset to get UTC seconds.
 */
#include "qbo/signin_date.h"

#include <ctime>

std::optional<int64_t> ParseSigninDate(const std::string& text) {
  std::tm parts{};
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S %z", &parts);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // Saved first, because timegm may overwrite tm_gmtoff.
  long offset = parts.tm_gmtoff;
  parts.tm_isdst = 0;
  std::time_t utc = timegm(&parts);
  // -1 is also the valid second before 1970, hence the year check.
  if (utc == static_cast<std::time_t>(-1) && parts.tm_year != 69) return std::nullopt;
  return static_cast<int64_t>(utc) - offset;
}
