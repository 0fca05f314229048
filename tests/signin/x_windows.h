// The test's hands on the X display: finding a process's top-level window by its title and closing it as
// a user would (the window manager's delete request).
#pragma once

#include <sys/types.h>

#include <string>

// True when a viewable top-level window of `pid` titled `title` exists; with `close`, asks it to close.
bool FindWindow(pid_t pid, const std::string& title, bool close = false);

// Saves what the window shows as a binary PPM at `path`; answers the number of dark pixels (text, lines),
// or -1 when the window was not found.
long SaveWindowImage(pid_t pid, const std::string& title, const std::string& path);

// Gives the window the input focus and types Alt+`key` into it (a button's mnemonic).
bool PressMnemonic(pid_t pid, const std::string& title, char key);
