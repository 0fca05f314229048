#include "platform/fmx/locale.h"

#include <cstdlib>
#include <cstring>

#include "platform/fmx/locale_table.h"

namespace fmx {
namespace {

// The name set by SetSystemLocaleName in this copy of the code; empty means "read the environment".
std::string& SystemOverride() {
  static std::string name;
  return name;
}

// "de_DE.UTF-8" -> "de_DE", "sr_RS@latin" -> "sr_RS"; "C", "POSIX" and "" -> "".
std::string NameFromEnvironmentValue(const char* value) {
  if (value == nullptr) return "";
  std::string name(value);
  size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.erase(cut);
  if (name == "C" || name == "POSIX") return "";
  return name;
}

}  // namespace

Locale::Locale(int type) : type_(type) {}

Locale::Locale(const std::string& name) : type_(kType_Named), name_(name) {}

std::string Locale::name() const {
  if (type_ == kType_Named && !name_.empty()) return name_;
  if (type_ == kType_System) return SystemLocaleName();
  return kDefaultLocaleName;
}

bool Locale::DayFirst() const {
  return FindLocaleFormat(name()).dayFirst;
}

char Locale::DateSeparator() const {
  return FindLocaleFormat(name()).dateSeparator;
}

void Locale::SetSystemLocaleName(const std::string& name) {
  SystemOverride() = name;
}

std::string Locale::SystemLocaleName() {
  if (!SystemOverride().empty()) return SystemOverride();
  // An empty variable counts as unset, as it does for setlocale.
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name = NameFromEnvironmentValue(value);
    return name.empty() ? kDefaultLocaleName : name;
  }
  return kDefaultLocaleName;
}

}  // namespace fmx
