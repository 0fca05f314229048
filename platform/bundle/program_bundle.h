// Where the tools find the plug-in bundle when they are not told: built beside them.
#pragma once

#include <string>

namespace platform {

// <folder of the running program>/../Quillmark.fmplugin; the program is found through /proc/self/exe, else
// through `argv0`.
std::string BundleBesideProgram(const char* argv0);

}  // namespace platform
