// Blocking reads and writes of whole messages on a non-blocking socket, each bounded by a deadline, and
// the same-user check of the process at the other end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace events {

using Clock = std::chrono::steady_clock;

// True when all of `bytes` went out before `deadline`. Never raises SIGPIPE.
bool WriteAll(int fd, const std::string& bytes, Clock::time_point deadline);
// One message (head and body, see wire_format.h); nothing on a deadline, end of stream or a malformed head.
// `timedOut` tells the first case apart.
std::optional<std::string> ReadMessage(int fd, Clock::time_point deadline, bool* timedOut);

// The user id of the process at the other end of a connected Unix-domain socket, as the kernel recorded it
// at connect or listen time.
std::optional<uid_t> PeerUserId(int fd);
// True when the peer runs as this process's effective user.
bool PeerIsSameUser(int fd);

}  // namespace events
