#include "platform/events/event_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace events {
namespace {

bool OwnDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

std::optional<std::string> EventFolder(std::string* error) {
  std::string uid = std::to_string(geteuid());
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::string(runtime) + "/quillmark-events";
  } else if (OwnDirectory("/run/user/" + uid)) {
    folder = "/run/user/" + uid + "/quillmark-events";
  } else {
    folder = "/tmp/quillmark-events-" + uid;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *error = folder + " is not a folder of this user";
    return std::nullopt;
  }
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    *error = "cannot close " + folder + " to other users: " + std::strerror(errno);
    return std::nullopt;
  }
  return folder;
}

std::string SocketPath(const std::string& folder, pid_t pid) {
  return folder + "/" + std::to_string(pid) + ".sock";
}

std::string EntryPath(const std::string& folder, pid_t pid) {
  return folder + "/" + std::to_string(pid) + ".app";
}

}  // namespace events
