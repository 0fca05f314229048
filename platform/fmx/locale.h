// A FileMaker locale: decides how text is read as a date or a number.
#pragma once

#include <string>

namespace fmx {

class Locale {
 public:
  enum Type { kType_None = 0, kType_System = 1, kType_UnicodeRaw = 2, kType_Named = 3 };

  // Type 1 is the system locale: the host's current locale (see SetSystemLocaleName).
  explicit Locale(int type = kType_System);
  // A named locale such as "en_US" or "de_DE".
  explicit Locale(const std::string& name);
  Locale(const Locale&) = default;
  Locale(Locale&&) = default;
  // Every value is given a locale, nearly always one without a name: assigning that copies no name.
  Locale& operator=(const Locale& other) {
    type_ = other.type_;
    if (!name_.empty() || !other.name_.empty()) name_ = other.name_;
    return *this;
  }
  Locale& operator=(Locale&&) = default;
  ~Locale() = default;

  int type() const { return type_; }
  // The locale's name: "en_US", "de_DE", ...; the system locale answers the current system name.
  std::string name() const;

  // Date order used when text is read as a date: month/day/year (en_US and the default) or
  // day.month.year (de_DE and other European locales).
  bool DayFirst() const;
  // The character written between the parts of a date: '/' for en_US, '.' for de_DE.
  char DateSeparator() const;

  // The name the system locale stands for. Unless SetSystemLocaleName was called in this copy of the code,
  // it comes from the environment: LC_ALL, then LC_TIME, then LANG ("de_DE.UTF-8" gives "de_DE"); "C",
  // "POSIX" or nothing gives "en_US". An empty name removes the override.
  static void SetSystemLocaleName(const std::string& name);
  static std::string SystemLocaleName();

 private:
  int type_;
  std::string name_;
};

}  // namespace fmx
