// Starting a program through the shell, detached: the shell runs it in the background with its standard
// input and output on /dev/null (standard error stays the caller's console) and exits at once, so the
// caller holds no pipe and leaves no child to reap. The shell, and so the program, starts with no
// descriptor of the caller's but those three: an open log file or socket of the host never reaches it.
#pragma once

#include <sys/types.h>

#include <string>

namespace events {

// `text` in single quotes for the shell; a single quote inside becomes '\'' so it cannot end the quoting.
std::string ShellQuote(const std::string& text);

struct LaunchResult {
  bool started = false;  // the shell ran (the program itself may still fail to start)
  pid_t pid = 0;         // the background process, 0 when the shell did not say
};

// Safe to call while other threads run: the shell is spawned, not forked from this process's state.
LaunchResult LaunchThroughShell(const std::string& executablePath);

}  // namespace events
