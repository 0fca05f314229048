// Turning the diagnostic log on and off, and emptying it. Not framed: no ENTER, PARAM or EXIT lines.
#include "platform/bundle/settings.h"
#include "plugin/functions.h"
#include "plugin/globals.h"
#include "plugin/value_conversion.h"
#include "session/qo_funcs.h"

namespace {

// The path in standard form: repeated separators and "." components removed.
std::string StandardPath(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(i, slash - i);
    if (!component.empty() && component != ".") out += (out.empty() && path[0] != '/' ? "" : "/") + component;
    i = slash + 1;
  }
  return out.empty() ? path : out;
}

}  // namespace

QUILLMARK_FUNCTION(KVTL_LogSet) {
  try {
    // Stricter than its registration: one argument is required; a second is never read.
    if (args.Size() < 1 || args.Size() > 2) {
      if (qoFuncs) qoFuncs->SetError("Invalid number of parameters", "Validation", "ERROR", -3);
      returnCountError(result);
      return 0;
    }
    if (LeadingCharacterFlag(ReadTextArgument(args, 0))) {
      if (m_pl == nullptr)
        m_pl = new PluginLogger(StandardPath(platform::Settings::Current().Get("logPath")));
    } else if (m_pl != nullptr) {
      delete m_pl;
      m_pl = nullptr;
    }
    returnStringResult("0", result);
  } catch (...) {
    try {
      returnStringResult("!!ERROR!!", result);
    } catch (...) {
    }
  }
  return 0;
}

QUILLMARK_FUNCTION(KVTL_LogClear) {
  try {
    if (qoFuncs) qoFuncs->ClearError();
    if (m_pl != nullptr) {
      m_pl->ClearLog();
      returnStringResult("0", result);
    } else {
      if (qoFuncs) qoFuncs->SetError("Logger is not active", "LogClear", "ERROR", -200);
      returnStringResult("!!ERROR!!", result);
    }
  } catch (...) {
    try {
      returnStringResult("!!ERROR!!", result);
    } catch (...) {
    }
  }
  return 0;
}
