// Bundle services: the localized string tables and the resources of a plug-in bundle folder
// (<bundle>/Contents/Resources/).
#pragma once

#include <string>

namespace platform {

class Bundle {
 public:
  // `path` is the bundle's folder, e.g. …/Quillmark.fmplugin.
  explicit Bundle(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::string ResourcesPath() const { return path_ + "/Contents/Resources"; }

  // Looks `key` up in the table <Resources>/<table>.strings. Answers `fallback` when the table or the key is
  // missing, as the platform's lookup does. Tables are read once per process and kept.
  std::string LocalizedString(const std::string& table, const std::string& key,
                              const std::string& fallback) const;

  // The path of the resource <name>.<type> inside Resources, or "" when it does not exist.
  std::string PathForResource(const std::string& name, const std::string& type) const;

 private:
  std::string path_;
};

}  // namespace platform
