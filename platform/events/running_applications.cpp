/*
 * Walks the event folders, reads each entry named after a process id, and collects the ids whose
 * entry names the wanted bundle and still matches a running process. An entry holds the bundle
 * identifier on its first line and the process start time on its second; the start time tells a
 * process from a later one that was given the same id.
 */
#include "platform/events/running_applications.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/events/event_folder.h"
#include "platform/events/process_identity.h"

namespace events {
namespace {

// The process id of a name "<digits>.app"; 0 for any other name.
pid_t EntryPid(const std::string& name) {
  const std::string suffix = ".app";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return 0;
  std::string digits = name.substr(0, name.size() - suffix.size());
  // Nine digits at most keep the value within a 32-bit pid_t, so neither strtol nor the cast can
  // overflow: "1234.app" gives 1234.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
}

}  // namespace

std::vector<pid_t> RunningApplications(const std::string& bundleId) {
  std::vector<std::pair<uint64_t, pid_t>> found;
  for (const std::string& folder : EventFolders()) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    // Removal waits until the folder has been read through, so this loop does not change the
    // directory it is walking.
    std::vector<pid_t> stale;
    while (dirent* entry = readdir(dir)) {
      pid_t pid = EntryPid(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream in(EntryPath(folder, pid));
      std::string id, startText;
      if (!std::getline(in, id) || !std::getline(in, startText)) continue;  // being written, or foreign
      std::optional<uint64_t> started = ProcessStartTime(pid);
      if (!started || std::to_string(*started) != startText) {
        stale.push_back(pid);
        continue;
      }
      if (id == bundleId) found.emplace_back(*started, pid);
    }
    closedir(dir);
    for (pid_t pid : stale) {
      unlink(EntryPath(folder, pid).c_str());
      unlink(SocketPath(folder, pid).c_str());
    }
  }
  // Pairs compare by start time first; the process id only settles ties.
  std::sort(found.begin(), found.end());
  std::vector<pid_t> pids;
  for (const auto& f : found) pids.push_back(f.second);
  return pids;
}

}  // namespace events
