// The folder that holds every receiver's socket and registry entry: "quillmark-events" in the user's
// runtime directory ($XDG_RUNTIME_DIR, else /run/user/<uid> when it is ours), or
// /tmp/quillmark-events-<uid> when there is none. Only its owner may enter it (mode 0700): it is made so,
// and a folder that is not a real directory owned by this user is refused.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace events {

// The folder, made when missing; nothing with `error` set when it cannot be made or is not safe.
std::optional<std::string> EventFolder(std::string* error);

std::string SocketPath(const std::string& folder, pid_t pid);
std::string EntryPath(const std::string& folder, pid_t pid);

}  // namespace events
