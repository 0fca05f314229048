#include "platform/events/shell_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace events {
namespace {

// The shell's standard output, where it writes the background process id. Both ends are close-on-exec, so
// a program another thread starts meanwhile cannot keep the pipe open.
class Pipe {
 public:
  Pipe() {
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseWriteEnd();
    if (fds_[0] >= 0) close(fds_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  // Standard output onto `out` (its close-on-exec flag cleared there), every descriptor from 3 up closed.
  bool Prepare(int out) {
    return ok_ && posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// The first line the shell wrote, up to 31 bytes.
std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 31) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

LaunchResult LaunchThroughShell(const std::string& executablePath) {
  LaunchResult result;
  std::string command = ShellQuote(executablePath) + " </dev/null >/dev/null & echo $!";
  Pipe pipe;
  FileActions actions;
  if (!pipe.ok() || !actions.Prepare(pipe.writeEnd())) return result;
  char shell[] = "sh";
  char option[] = "-c";
  char* argv[] = {shell, option, command.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", actions.get(), nullptr, argv, environ) != 0) return result;
  pipe.CloseWriteEnd();
  result.started = true;
  result.pid = static_cast<pid_t>(std::atol(FirstLine(pipe.readEnd()).c_str()));
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace events
