// The plug-in's settings: endpoint hosts, credentials that are not built in, the log path and time limits.
// Read from <bundle>/Contents/Resources/quillmark.conf ("name = value" lines, "#" comments); each can be
// overridden by the environment variable QUILLMARK_<name>. Unknown names are ignored with a console warning.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {

class Settings {
 public:
  // The process-wide settings, with the defaults until Load is called.
  static Settings& Current();

  // Replaces every value by its default, then applies the file (if it exists) and the environment.
  void Load(const std::string& confPath);
  // Defaults plus the environment only.
  void LoadDefaults();

  // REQUIRES: name is a known setting.
  const std::string& Get(const std::string& name) const;
  // The setting read as a number; `fallback` when it is not a number.
  double GetNumber(const std::string& name, double fallback) const;
  bool Known(const std::string& name) const;
  // For tests: sets a value directly.
  void Set(const std::string& name, const std::string& value);

  static const std::vector<std::pair<std::string, std::string>>& Defaults();

 private:
  Settings();
  void ApplyEnvironment();
  std::map<std::string, std::string> values_;
};

}  // namespace platform
