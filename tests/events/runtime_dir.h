// A private runtime directory for one test: XDG_RUNTIME_DIR points at a fresh temporary folder while the
// object lives, so every receiver and sender of the test meets in its own event folder.
#pragma once

#include <cstdlib>
#include <string>

class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir() {
    char pattern[] = "/tmp/quillmark-runtime-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (hadOld_)
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    if (!path_.empty()) (void)std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string folder() const { return path_ + "/quillmark-events"; }

 private:
  std::string path_;
  std::string old_;
  bool hadOld_ = false;
};
