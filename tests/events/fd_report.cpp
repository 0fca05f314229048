// A program for the launch tests: writes every descriptor it was started with, one a line as
// "<number> <target>", to the file that QUILLMARK_FD_REPORT names. The file appears whole (written beside
// it and renamed), so a reader never sees half a report.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  const char* report = std::getenv("QUILLMARK_FD_REPORT");
  if (report == nullptr) return 2;
  std::string lines;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 3;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || std::atoi(name.c_str()) == dirfd(dir)) continue;
    char target[PATH_MAX] = {0};
    ssize_t n = readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    lines += name + " " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + "\n";
  }
  closedir(dir);
  std::string temporary = std::string(report) + ".new";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return 4;
  std::fputs(lines.c_str(), out);
  if (std::fclose(out) != 0) return 5;
  return std::rename(temporary.c_str(), report) == 0 ? 0 : 6;
}
