// The folders that hold the receivers' sockets and registry entries, each entered by its owner only (mode
// 0700): a folder that is not a real directory owned by this user is never used, and one whose mode has
// been loosened is closed again.
//
// With a runtime directory ($XDG_RUNTIME_DIR, else /run/user/<uid> when it is ours) there is one folder,
// "quillmark-events" inside it. Without one, the folders lie in the shared temporary directory under names
// no one can foresee ("quillmark-events-<uid>-" and six random characters, made as mkdtemp makes them), so
// another user cannot take the name first; a receiver joins the first such folder of its own user or makes
// one, and a sender looks in every one of them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace events {

struct FolderPlaces {
  std::string runtime;  // the runtime directory; empty when there is none
  std::string temp;     // the shared temporary directory
};

// This process's places: the runtime directory as above, and /tmp.
FolderPlaces CurrentPlaces();

// The folder a receiver of this process listens in, made when missing; nothing with `error` set when it
// cannot be made or is not safe.
std::optional<std::string> EventFolder(std::string* error, const FolderPlaces& places = CurrentPlaces());
// Every folder where a receiver of this user may listen, none made: the runtime folder, or this user's
// folders in the temporary directory by name.
std::vector<std::string> EventFolders(const FolderPlaces& places = CurrentPlaces());

std::string SocketPath(const std::string& folder, pid_t pid);
std::string EntryPath(const std::string& folder, pid_t pid);

}  // namespace events
