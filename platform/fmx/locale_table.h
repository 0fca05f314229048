// How a locale writes and reads dates: a small table keyed by language and, where a language's regions
// differ, by language and region.
#pragma once

#include <string>

namespace fmx {

inline constexpr const char* kDefaultLocaleName = "en_US";

struct LocaleFormat {
  bool dayFirst;       // day.month.year instead of month/day/year
  char dateSeparator;  // written between the parts of a date
};

// The format of a locale name such as "de_DE", "fr" or "en_GB"; unknown names get en_US's format.
LocaleFormat FindLocaleFormat(const std::string& name);

}  // namespace fmx
