// A folder of the test's own under the temporary folder, removed with everything in it when the object goes,
// so that a test leaves nothing behind in the temporary folder whatever it wrote there.
#pragma once

#include <string>

// The temporary folder as the plug-in and the tools find it: $TMPDIR when set, else /tmp.
std::string TemporaryRoot();

class ScratchDir {
 public:
  // Makes <TemporaryRoot()>/<prefix>-XXXXXX (mode 0700); a test failure when it cannot, and path() empty.
  explicit ScratchDir(const std::string& prefix = "quillmark-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
