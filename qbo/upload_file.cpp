#include "qbo/upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

UploadFileRead ReadUploadFile(const std::string& path, size_t maxBytes, std::string* bytes) {
  bytes->clear();
  // Non-blocking, so that opening a FIFO returns at once; what it opened is judged by fstat before any read.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return UploadFileRead::kUnreadable;
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
    return UploadFileRead::kUnreadable;
  if (static_cast<uintmax_t>(st.st_size) > maxBytes) return UploadFileRead::kTooLarge;
  bytes->reserve(static_cast<size_t>(st.st_size));
  // Read to the end, which a file still growing may put past its size: the bound holds all the same.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      bytes->clear();
      return UploadFileRead::kUnreadable;
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > maxBytes - bytes->size()) {
      bytes->clear();
      bytes->shrink_to_fit();
      return UploadFileRead::kTooLarge;
    }
    bytes->append(buffer, static_cast<size_t>(got));
  }
  return UploadFileRead::kRead;
}
