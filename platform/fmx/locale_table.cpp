#include "platform/fmx/locale_table.h"

#include <cstring>

namespace fmx {
namespace {

struct Row {
  const char* prefix;  // a language ("de") or a language and region ("en_GB")
  LocaleFormat format;
};

constexpr LocaleFormat kMonthFirst{false, '/'};

// Rows with a region come before their language's row; the first matching prefix wins.
constexpr Row kRows[] = {
    {"en_GB", {true, '/'}}, {"en_IE", {true, '/'}}, {"en_AU", {true, '/'}}, {"en_NZ", {true, '/'}},
    {"en_IN", {true, '/'}}, {"en_ZA", {true, '/'}}, {"en", kMonthFirst},    {"de", {true, '.'}},
    {"fr", {true, '/'}},    {"it", {true, '/'}},    {"es", {true, '/'}},    {"pt", {true, '/'}},
    {"nl", {true, '-'}},    {"da", {true, '.'}},    {"nb", {true, '.'}},    {"no", {true, '.'}},
    {"fi", {true, '.'}},    {"pl", {true, '.'}},    {"cs", {true, '.'}},    {"ru", {true, '.'}},
    {"tr", {true, '.'}},    {"el", {true, '/'}},
};

bool MatchesPrefix(const std::string& name, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (name.compare(0, n, prefix) != 0) return false;
  // "de" matches "de" and "de_AT" but not "dev".
  return name.size() == n || name[n] == '_' || name[n] == '-';
}

}  // namespace

LocaleFormat FindLocaleFormat(const std::string& name) {
  for (const Row& row : kRows) {
    if (MatchesPrefix(name, row.prefix)) return row.format;
  }
  return kMonthFirst;
}

}  // namespace fmx
