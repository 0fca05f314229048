// "Running applications with a bundle identifier", answered from the registry entries of the event folders.
// Entries of processes that have ended (or whose id now names another process) are ignored and removed
// with their sockets.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace events {

// The process ids, earliest started first; empty when none runs or the folder cannot be used.
std::vector<pid_t> RunningApplications(const std::string& bundleId);

}  // namespace events
