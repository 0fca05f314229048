/*
 * Answers lookups in a bundle's Resources folder. Localized strings come from a process-wide cache
 * of parsed tables keyed by full file path, while a resource's path is checked on disk at each
 * call.
 */
#include "platform/bundle/bundle.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/bundle/strings_file.h"

namespace platform {
namespace {

const StringTable& TableFor(const std::string& file) {
  static std::mutex mutex;
  static std::map<std::string, StringTable> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(file);
  if (it != cache.end()) return it->second;
  StringTable table;
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    table = ParseStringsFile(text.str());
  }
  // A file that cannot be opened is cached as an empty table too and is not tried again. Map nodes
  // never move, so the reference stays valid after the lock is released.
  return cache.emplace(file, std::move(table)).first->second;
}

}  // namespace

std::string Bundle::LocalizedString(const std::string& table, const std::string& key,
                                    const std::string& fallback) const {
  const StringTable& strings = TableFor(ResourcesPath() + "/" + table + ".strings");
  auto it = strings.find(key);
  return it == strings.end() ? fallback : it->second;
}

std::string Bundle::PathForResource(const std::string& name, const std::string& type) const {
  std::string candidate = ResourcesPath() + "/" + name + (type.empty() ? "" : "." + type);
  struct stat st;
  if (::stat(candidate.c_str(), &st) != 0) return "";
  return candidate;
}

}  // namespace platform
