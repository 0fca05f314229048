// A private runtime directory for one test: XDG_RUNTIME_DIR points at a fresh temporary folder while the
// object lives, so every receiver and sender of the test meets in its own event folder.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/scratch_dir.h"

class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_RUNTIME_DIR", path().c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (hadOld_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

  const std::string& path() const { return folder_.path(); }
  std::string folder() const { return path() + "/quillmark-events"; }

 private:
  ScratchDir folder_{"quillmark-runtime"};
  std::string old_;
  bool hadOld_ = false;
};
