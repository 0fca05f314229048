// Where the bundled companies are when --data is not given, found from the program's own location so that
// nothing about the build tree is compiled in.
#pragma once

#include <string>

namespace qbo_emulator {

// The name of the file the build writes beside the program: one line, the data folder of the source tree
// (absolute, or relative to the program's folder).
constexpr char kDataPathFile[] = "qbo-emulator.data";

// The data folder for the program at `executable` (a path to the program file), tried in this order:
//   1. `<program folder>/../share/quillmark/qbo-emulator/data`, the installed layout;
//   2. the folder named by `<program folder>/qbo-emulator.data`, a build tree.
// The first of them that is a folder wins. "" when neither is, with `*tried` listing what was looked at.
std::string find_data_dir(const std::string& executable, std::string* tried);

// The path of the running program (from /proc/self/exe), or "" when it cannot be read.
std::string running_executable();

}  // namespace qbo_emulator
