// Telling a live process from a dead one whose id has been reused: a process is named by its id and its
// start time (clock ticks after boot, from /proc/<pid>/stat).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace events {

// Nothing when the process does not exist or has ended (a zombie counts as ended).
std::optional<uint64_t> ProcessStartTime(pid_t pid);

}  // namespace events
