// The log writer a part of the plug-in writes through, and the one-line helpers every part logs with.
// The controller and the API client reach their log through their environment; the plug-in's process has
// one, switched on and off by KVTL_LogSet. Each helper writes only while logging is on (a writer is set).
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "plugin/plugin_logger.h"

// The const char* forms build no string while logging is off: they sit on hot paths such as field reads.
namespace qlog {

// Holds the current writer, if any. Not thread-safe, like the writer: FileMaker delivers one call at a time.
class Log {
 public:
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Replaces the current writer; the one before, if any, is destroyed (it writes its SESSION ENDED line).
  // Null turns logging off.
  void Set(std::unique_ptr<PluginLogger> writer) { writer_ = std::move(writer); }
  // The current writer; null while logging is off.
  PluginLogger* writer() const { return writer_.get(); }

  bool On() const { return writer_ != nullptr; }
  void Line(const char* text) {
    if (writer_) writer_->WriteLine(text);
  }
  void Line(const std::string& text) {
    if (writer_) writer_->WriteLine(text);
  }
  void Param(const std::string& name, const std::string& value) {
    if (writer_) writer_->WriteParameter(name, value);
  }
  void Returning(const char* text) {
    if (writer_) writer_->WriteLine(std::string("Returning ") + text);
  }
  void Returning(const std::string& text) {
    if (writer_) writer_->WriteLine("Returning " + text);
  }

 private:
  std::unique_ptr<PluginLogger> writer_;
};

// The ENTER line of a function now and its EXIT line when the scope ends, on every return path. The exit
// line is left out when the scope ends because an exception unwinds through it (the frame that catches
// the exception writes its own lines), and where a path deliberately writes none it says so with NoExit.
// Each line is written only while logging is on at that moment. The scope is the only writer of these
// lines. `log` must outlive the scope.
class Scope {
 public:
  Scope(Log& log, const char* name)
      : log_(log), exitName_(name), exceptionsAtEntry_(std::uncaught_exceptions()) {
    if (PluginLogger* writer = log_.writer()) writer->EnteringFunction(name);
  }
  ~Scope() {
    if (!done_ && std::uncaught_exceptions() == exceptionsAtEntry_) WriteExit();
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // This path ends without an exit line.
  void NoExit() { done_ = true; }
  // The exit line of this path names `exitName` instead: for a path whose exit line has always been spelt
  // differently from its enter line.
  void RenameExit(const char* exitName) { exitName_ = exitName; }
  // Writes the exit line now, for a path that logs on (in the caller's name) before it returns.
  void ExitNow() {
    if (done_) return;
    done_ = true;
    WriteExit();
  }

 private:
  void WriteExit() const {
    if (PluginLogger* writer = log_.writer()) writer->ExitingFunction(exitName_);
  }

  Log& log_;
  const char* exitName_;
  int exceptionsAtEntry_;
  bool done_ = false;
};

}  // namespace qlog
