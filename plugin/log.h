// The process-wide log writer and the one-line helpers every part of the plug-in logs through.
// Each helper writes only while logging is on (m_pl set).
#pragma once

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
inline void Enter(const char* name) {
  if (m_pl) m_pl->EnteringFunction(name);
}
inline void Exit(const char* name) {
  if (m_pl) m_pl->ExitingFunction(name);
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

}  // namespace qlog
