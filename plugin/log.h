// The process-wide log writer and the one-line helpers every part of the plug-in logs through.
// Each helper writes only while logging is on (m_pl set).
#pragma once

#include <exception>
#include <string>

#include "plugin/plugin_logger.h"

// Owned here; created and destroyed by KVTL_LogSet and by unload. Null means nothing is logged.
extern PluginLogger* m_pl;

// The const char* forms build no string while logging is off: they sit on hot paths such as field reads.
namespace qlog {

inline bool On() {
  return m_pl != nullptr;
}
inline void Line(const char* text) {
  if (m_pl) m_pl->WriteLine(text);
}
inline void Line(const std::string& text) {
  if (m_pl) m_pl->WriteLine(text);
}
inline void Param(const std::string& name, const std::string& value) {
  if (m_pl) m_pl->WriteParameter(name, value);
}
inline void Returning(const char* text) {
  if (m_pl) m_pl->WriteLine(std::string("Returning ") + text);
}
inline void Returning(const std::string& text) {
  if (m_pl) m_pl->WriteLine("Returning " + text);
}

// The ENTER line of a function now and its EXIT line when the scope ends, on every return path. The exit
// line is left out when the scope ends because an exception unwinds through it (the frame that catches
// the exception writes its own lines), and where a path deliberately writes none it says so with NoExit.
// Each line is written only while logging is on at that moment. The scope is the only writer of these
// lines.
class Scope {
 public:
  explicit Scope(const char* name) : exitName_(name), exceptionsAtEntry_(std::uncaught_exceptions()) {
    if (m_pl) m_pl->EnteringFunction(name);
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
    if (m_pl) m_pl->ExitingFunction(exitName_);
  }

  const char* exitName_;
  int exceptionsAtEntry_;
  bool done_ = false;
};

}  // namespace qlog
