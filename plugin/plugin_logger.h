// The diagnostic log: one line per event, stamped with the local time and indented by call depth.
// Every line opens and closes the file, so the file may be moved or deleted while logging is on.
// Not thread-safe: FileMaker delivers one call at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class PluginLogger {
 public:
  // Writes the SESSION STARTED line.
  explicit PluginLogger(std::string path);
  // Writes the SESSION ENDED line if the file can be opened.
  ~PluginLogger();
  PluginLogger(const PluginLogger&) = delete;
  PluginLogger& operator=(const PluginLogger&) = delete;

  void WriteLine(const std::string& text);
  void EnteringFunction(const std::string& name);
  void ExitingFunction(const std::string& name);
  // Written at the indentation of the ENTER line before it.
  void WriteParameter(const std::string& name, const std::string& value);
  // Empties the file, then writes the CONTENT CLEARED line.
  void ClearLog();

  bool OpenLogFile();
  void CloseLogFile();

  const std::string& path() const { return path_; }
  int64_t depth() const { return depth_; }

 private:
  // Creates the directories of the path that are missing, by absolute path (the process's current
  // directory, shared with the host and every other plug-in, is never changed). Stops at the last component.
  void MakeDirectories() const;

  int64_t depth_ = 0;
  std::string path_;
  std::FILE* file_ = nullptr;
};
