// Dates of the service, written for people: parsed with a UTS #35 pattern in the host's locale and time
// zone, written with the host's short date and short time styles, commas removed.
#pragma once

#include <string>

enum class DatePattern {
  kDateOnly,          // yyyy-MM-dd
  kTimestampMillis,   // yyyy-MM-dd'T'HH:mm:ss.SSSZ
  kTimestampSeconds,  // yyyy-MM-dd'T'HH:mm:ssZ
};

// Empty text stays empty; text that does not parse under the pattern gives empty text. The formatters are
// built once per process and reused.
std::string FormatServiceDate(const std::string& text, DatePattern pattern);
