// The log file: one writer for the whole plug-in, safe to call from every thread.
//
// The file stays open between writes and every batch of lines reaches it with one write to a file opened
// for appending, so that lines of different threads, and of other processes logging to the same file, never
// split one another. When the file has been moved or deleted while logging is on, the next batch begins a
// new file at the path (without a new banner): the file is watched (inotify), so that a batch costs no look
// at the path while nothing happened to it, and looked at before every write where it cannot be watched.
// Only a regular file is ever written: a FIFO, a device or a folder at the path is refused.
//
// Bounded: when a batch would make the file pass its size limit, the file is set aside as
// "<name>.1<extension>" (replacing an older one) and a new one is begun with the SESSION STARTED banner; a
// file that cannot be set aside is emptied instead. A write that fails (a full disk) is reported once on
// the console; the next batch that can be written begins with a line that says how many lines were lost.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class PluginLogger {
 public:
  // Opens the file (making its missing folders, mode 0777) and writes the SESSION STARTED line. `maxBytes`
  // 0 means no size limit.
  explicit PluginLogger(std::string path, uint64_t maxBytes = 0);
  // Writes the SESSION ENDED line and closes the file.
  ~PluginLogger();
  PluginLogger(const PluginLogger&) = delete;
  PluginLogger& operator=(const PluginLogger&) = delete;

  // Whether the file could be opened as a regular file and the SESSION STARTED line written.
  bool started() const { return started_; }
  const std::string& path() const { return path_; }
  // Where the file is set aside when it is full: the path with ".1" before the file name's extension.
  std::string RotatedPath() const;

  // Appends the `size` bytes of `lines`, `count` whole lines each ended by a line feed, as one write (split
  // only where the size limit sets the file aside between two lines). Any thread.
  void Write(const char* lines, size_t size, size_t count);
  // Empties the file, then writes the CONTENT CLEARED line. Any thread.
  void ClearLog();

 private:
  // REQUIRES: mutex_ held. Each returns false when the path does not hold (or cannot be made to hold) a
  // regular file open for appending.
  bool Open();
  bool EnsureOpen();
  void Close();
  // REQUIRES: mutex_ held and the file open. Writes `bytes` whole; false when a write failed.
  bool Put(const char* bytes, size_t size);
  // REQUIRES: mutex_ held. Writes the batch, setting the file aside first when it would pass the limit.
  bool WriteBounded(const char* lines, size_t size);
  // REQUIRES: mutex_ held and the file open. Sets the file aside and begins a new one with the banner.
  void Rotate();
  void MakeDirectories() const;
  // REQUIRES: mutex_ held. One line at depth 0 (banners), written at once.
  bool WriteBanner(const char* text);
  // REQUIRES: mutex_ held. Watches the open file for being moved, deleted or unlinked; false (nothing
  // watched) where the system will not.
  void Watch();
  // REQUIRES: mutex_ held and the file watched. Whether anything happened to it since the last look.
  bool Disturbed();

  std::mutex mutex_;
  const std::string path_;
  const uint64_t maxBytes_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t size_ = 0;  // the file's size at the last check plus what was written since
  unsigned writesSinceSize_ = 0;
  int watcher_ = -1;  // the inotify instance, or -1
  int watch_ = -1;    // the open file's watch in it, or -1
  bool started_ = false;
  // Lines that could not be written since the last successful write, and whether the console was told.
  uint64_t lost_ = 0;
  bool lossReported_ = false;
};
