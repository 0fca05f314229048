// The fmhost program run as a benchmark runs a script: the bundle, $session read from a file, the script's
// lines written to a file and its errors dropped.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Runs `fmhost` on `script` with the bundle at `bundle` and $session from `sessionFile`, standard output to
// `output`, in the environment `envp` (null: this process's). True when it ran to its end with status 0.
inline bool RunFmhostProgram(const std::string& fmhost, const std::string& bundle,
                             const std::string& sessionFile, const std::string& script,
                             const std::string& output, char* const* envp = nullptr) {
  std::vector<std::string> args = {fmhost, "--bundle", bundle, "--var-file", "session=" + sessionFile,
                                   script};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp ? envp : environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
