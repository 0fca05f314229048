// The diagnostic log: one line per event, stamped with the local time and indented by call depth.
// Every line opens and closes the file, so the file may be moved or deleted while logging is on.
// Not thread-safe: FileMaker delivers one call at a time.
//
// Bounded: a parameter value is cut after kMaxValueCharacters characters, and when a line would make the
// file pass its size limit the file is set aside as "<name>.1<extension>" (replacing an older one) and a new
// one is begun with the SESSION STARTED banner. A carriage return or line feed inside a text is written as
// \r or \n, so that no logged value can forge a line of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class PluginLogger {
 public:
  static constexpr size_t kMaxValueCharacters = 4096;

  // Writes the SESSION STARTED line. `maxBytes` 0 means no size limit.
  explicit PluginLogger(std::string path, uint64_t maxBytes = 0);
  // Writes the SESSION ENDED line if the file can be opened.
  ~PluginLogger();
  PluginLogger(const PluginLogger&) = delete;
  PluginLogger& operator=(const PluginLogger&) = delete;

  // False when the file could not be opened (the line is dropped).
  bool WriteLine(const std::string& text);
  void EnteringFunction(const std::string& name);
  void ExitingFunction(const std::string& name);
  // Written at the indentation of the ENTER line before it.
  void WriteParameter(const std::string& name, const std::string& value);
  // Empties the file, then writes the CONTENT CLEARED line.
  void ClearLog();

  bool OpenLogFile();
  void CloseLogFile();

  const std::string& path() const { return path_; }
  // Where the file is set aside when it is full: the path with ".1" before the file name's extension.
  std::string RotatedPath() const;
  int64_t depth() const { return depth_; }
  // Whether the SESSION STARTED line could be written.
  bool started() const { return started_; }

 private:
  // Creates the directories of the path that are missing (the process's current directory, shared with the
  // host and every other plug-in, is never changed). Stops at the last component.
  void MakeDirectories() const;
  // Writes one stamped line to the open file at `depth`.
  void Put(const std::string& text, int64_t depth);
  // With the file open: sets it aside and begins a new one when `lineBytes` more would pass the limit.
  void RotateIfFull(size_t lineBytes);

  int64_t depth_ = 0;
  std::string path_;
  uint64_t maxBytes_ = 0;
  std::FILE* file_ = nullptr;
  bool started_ = false;
};
