/*
 * Drops the executable's file name and its folder, then appends the bundle's name:
 * /a/build/bin/tool gives /a/build/Quillmark.fmplugin.
 */
#include "platform/bundle/program_bundle.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string BundleBesideProgram(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return (self.parent_path().parent_path() / "Quillmark.fmplugin").string();
}

}  // namespace platform
