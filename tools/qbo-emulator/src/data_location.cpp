/*
 * Finds the data folder by looking relative to the program file. find_data_dir builds a short list
 * of candidates, the second one read from a pointer file, and returns the first that is a folder.
 * running_executable supplies a path it can start from.
 */
#include "tools/qbo-emulator/src/data_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace qbo_emulator {

namespace {

bool is_folder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string folder_of(const std::string& path) {
  // "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/", and a bare "tool" gives the current
  // folder.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string find_data_dir(const std::string& executable, std::string* tried) {
  const std::string folder = folder_of(executable);
  std::vector<std::string> candidates = {folder + "/../share/quillmark/qbo-emulator/data"};
  std::ifstream pointer(folder + "/" + kDataPathFile);
  std::string named;
  if (pointer && std::getline(pointer, named)) {
    while (!named.empty() && (named.back() == '\r' || named.back() == ' ')) named.pop_back();
    if (!named.empty()) candidates.push_back(named[0] == '/' ? named : folder + "/" + named);
  }
  tried->clear();
  for (const std::string& candidate : candidates) {
    if (is_folder(candidate)) return candidate;
    *tried += (tried->empty() ? "" : ", ") + candidate;
  }
  // A single candidate means the pointer file was missing, unreadable or blank in its first line,
  // so the message names that file too.
  if (candidates.size() == 1) *tried += ", no " + folder + "/" + kDataPathFile;
  return "";
}

std::string running_executable() {
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
  // readlink cuts a long path short without an error, so a result that fills the buffer is treated
  // as a failure.
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  path.resize(static_cast<size_t>(length));
  return path;
}

}  // namespace qbo_emulator
