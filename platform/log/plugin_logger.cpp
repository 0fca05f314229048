#include "platform/log/plugin_logger.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "platform/log/log_line.h"

namespace {

constexpr char kStarted[] = "************* SESSION STARTED *************";
constexpr char kEnded[] = "************* SESSION ENDED *************";
constexpr char kCleared[] = "************* CONTENT CLEARED *************";

}  // namespace

PluginLogger::PluginLogger(std::string path, uint64_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = EnsureOpen() && WriteBanner(kStarted);
}

PluginLogger::~PluginLogger() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (EnsureOpen()) WriteBanner(kEnded);
  Close();
  if (watcher_ >= 0) ::close(watcher_);
}

std::string PluginLogger::RotatedPath() const {
  size_t slash = path_.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path_.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return path_ + ".1";
  return path_.substr(0, dot) + ".1" + path_.substr(dot);
}

void PluginLogger::MakeDirectories() const {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path_.size()) {
    size_t slash = path_.find('/', start);
    if (slash == std::string::npos) slash = path_.size();
    if (slash > start) components.push_back(path_.substr(start, slash - start));
    start = slash + 1;
  }
  // The last component is the file itself.
  if (!components.empty()) components.pop_back();
  // A relative path stays relative: its folders are made where the file is opened.
  std::string dir = !path_.empty() && path_[0] == '/' ? "/" : "";
  for (const std::string& component : components) {
    dir += component;
    struct stat st;
    if (!(::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) && ::mkdir(dir.c_str(), 0777) != 0) {
      return;  // cannot be created: the open decides
    }
    dir += "/";
  }
}

bool PluginLogger::Open() {
  if (path_.empty()) return false;
  MakeDirectories();
  // Non-blocking only for the open itself: a FIFO without a reader would otherwise block the thread for
  // ever (with O_NONBLOCK it fails, and with a reader it is refused below).
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size_ = static_cast<uint64_t>(st.st_size);
  Watch();
  return true;
}

void PluginLogger::Watch() {
  if (watcher_ < 0) watcher_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher_ < 0) return;
  if (watch_ >= 0) ::inotify_rm_watch(watcher_, watch_);
  // Moved away, unlinked (the link count is an attribute) or gone: each calls for a look at the path.
  watch_ = ::inotify_add_watch(watcher_, path_.c_str(), IN_MOVE_SELF | IN_ATTRIB | IN_DELETE_SELF);
  // The events of the file watched before (our own rotation among them) are of no interest any more.
  char events[4096];
  while (::read(watcher_, events, sizeof events) > 0) {
  }
}

bool PluginLogger::Disturbed() {
  char events[4096];
  bool any = false;
  while (::read(watcher_, events, sizeof events) > 0) any = true;
  return any;
}

bool PluginLogger::EnsureOpen() {
  if (fd_ >= 0 && watch_ >= 0 && !Disturbed()) {
    // The size for the limit counts what this writer wrote; other processes logging to the same file are
    // counted in now and then, and before the file is set aside.
    if (maxBytes_ != 0 && ++writesSinceSize_ >= 64) {
      writesSinceSize_ = 0;
      struct stat st;
      if (::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
    }
    return true;
  }
  if (fd_ >= 0) {
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
      size_ = static_cast<uint64_t>(st.st_size);
      return true;
    }
    Close();  // moved, deleted or replaced: the next lines go to a new file at the path
  }
  return Open();
}

void PluginLogger::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PluginLogger::Put(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    size_ += static_cast<uint64_t>(n);
  }
  return true;
}

bool PluginLogger::WriteBanner(const char* text) {
  qlog::LineBuffer line;
  qlog::Stamp stamp;
  qlog::AppendLine(&line, &stamp, {}, text, 0, "");
  return Put(line.data(), line.size());
}

void PluginLogger::Rotate() {
  Close();
  // Replaces an older one. Where the file cannot be set aside it is emptied: the limit holds either way.
  const bool setAside = std::rename(path_.c_str(), RotatedPath().c_str()) == 0;
  if (!setAside) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  if (Open()) WriteBanner(kStarted);
}

bool PluginLogger::WriteBounded(const char* lines, size_t size) {
  if (maxBytes_ != 0 && size_ + size > maxBytes_) {
    struct stat st;
    if (::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  if (maxBytes_ == 0 || size_ + size <= maxBytes_) return Put(lines, size);
  // Line by line, setting the file aside between two lines where the next would pass the limit. An empty
  // file takes a line whatever its length: a new file would be no smaller.
  size_t start = 0;
  while (start < size) {
    const void* feed = std::memchr(lines + start, '\n', size - start);
    const size_t end =
        feed == nullptr ? size : static_cast<size_t>(static_cast<const char*>(feed) - lines) + 1;
    if (size_ > 0 && size_ + (end - start) > maxBytes_) {
      Rotate();
      if (fd_ < 0) return false;
    }
    if (!Put(lines + start, end - start)) return false;
    start = end;
  }
  return true;
}

void PluginLogger::Write(const char* lines, size_t size, size_t count) {
  if (size == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  bool written = EnsureOpen();
  if (written && lost_ > 0) {
    qlog::LineBuffer note;
    const std::string text =
        "************* " + std::to_string(lost_) + " LINES COULD NOT BE WRITTEN *************";
    qlog::Stamp stamp;
    qlog::AppendLine(&note, &stamp, {}, text, 0, "");
    note.Append(lines, size);
    written = WriteBounded(note.data(), note.size());
  } else if (written) {
    written = WriteBounded(lines, size);
  }
  if (written) {
    lost_ = 0;
    lossReported_ = false;
    return;
  }
  const int error = errno;
  lost_ += count;
  if (!lossReported_) {
    lossReported_ = true;
    platform::WriteConsole("Quillmark: log lines cannot be written to " + path_ + ": " +
                           std::strerror(error));
  }
}

void PluginLogger::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.empty()) return;
  Close();
  MakeDirectories();
  int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is made empty; anything else that cannot be opened stays as it is.
    if (errno != ENOENT) return;
  } else {
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return;
  }
  if (Open()) WriteBanner(kCleared);
}
