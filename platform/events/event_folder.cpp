/*
 * Settles the folder in which receivers and senders meet. CurrentPlaces picks the locations;
 * EventFolder then finds or makes one folder to listen in, and EventFolders lists those that
 * exist. Both pass each folder through Usable before handing it out, but only EventFolder reports
 * why one was turned down.
 */
#include "platform/events/event_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace events {
namespace {

constexpr char kRuntimeName[] = "quillmark-events";
constexpr size_t kRandomPart = 6;  // what mkdtemp puts in place of "XXXXXX"

// lstat does not follow links, so a symbolic link to a directory of this user is turned down.
bool OwnDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// True when `folder` is a real directory of this user, closed to others; a loosened mode is closed again.
bool Usable(const std::string& folder, std::string* error) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *error = folder + " is not a folder of this user";
    return false;
  }
  // 077 covers the group and other bits: 0755 leaves 055, so chmod runs, while 0700 leaves 0 and
  // is not touched.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    *error = "cannot close " + folder + " to other users: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string TempPrefix() {
  return "quillmark-events-" + std::to_string(geteuid()) + "-";
}

// This user's folders in `temp`, by name; foreign and planted ones left out.
std::vector<std::string> TempFolders(const std::string& temp) {
  std::vector<std::string> names;
  const std::string prefix = TempPrefix();
  DIR* dir = opendir(temp.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The exact length keeps out longer names: for user 1000 the prefix has 22 characters, so a
    // match has 28.
    if (name.size() == prefix.size() + kRandomPart && name.compare(0, prefix.size(), prefix) == 0)
      names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting lets receivers that see the same folders settle on the same
  // first one.
  std::sort(names.begin(), names.end());
  std::vector<std::string> folders;
  std::string ignored;
  for (const std::string& name : names)
    if (Usable(temp + "/" + name, &ignored)) folders.push_back(temp + "/" + name);
  return folders;
}

}  // namespace

FolderPlaces CurrentPlaces() {
  FolderPlaces places;
  places.temp = "/tmp";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string own = "/run/user/" + std::to_string(geteuid());
  // Only an absolute value counts. Otherwise /run/user is tried, and when that folder is not ours
  // runtime stays empty, which selects the temporary directory.
  if (runtime != nullptr && runtime[0] == '/')
    places.runtime = runtime;
  else if (OwnDirectory(own))
    places.runtime = own;
  return places;
}

std::optional<std::string> EventFolder(std::string* error, const FolderPlaces& places) {
  if (!places.runtime.empty()) {
    std::string folder = places.runtime + "/" + kRuntimeName;
    // EEXIST is normal once a receiver has run; whatever already stands there is judged by Usable.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot make " + folder + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!Usable(folder, error)) return std::nullopt;
    return folder;
  }
  std::vector<std::string> existing = TempFolders(places.temp);
  if (!existing.empty()) return existing.front();
  std::string pattern = places.temp + "/" + TempPrefix() + std::string(kRandomPart, 'X');
  // mkdtemp writes the chosen name into pattern itself, so afterwards pattern is the new folder's
  // path.
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a folder in " + places.temp + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!Usable(pattern, error)) return std::nullopt;
  return pattern;
}

std::vector<std::string> EventFolders(const FolderPlaces& places) {
  if (places.runtime.empty()) return TempFolders(places.temp);
  std::string folder = places.runtime + "/" + kRuntimeName;
  std::string ignored;
  if (!Usable(folder, &ignored)) return {};
  return {folder};
}

std::string SocketPath(const std::string& folder, pid_t pid) {
  return folder + "/" + std::to_string(pid) + ".sock";
}

std::string EntryPath(const std::string& folder, pid_t pid) {
  return folder + "/" + std::to_string(pid) + ".app";
}

}  // namespace events
