// Turning the diagnostic log on and off, and emptying it. Not framed: no ENTER, PARAM or EXIT lines.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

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

// A relative path is taken relative to the working directory when logging is turned on, so that the
// folders are made and the file is opened in the same place for the writer's whole life.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// logMaxMegabytes as bytes (fractions allowed); 0 or less, or not a number, means no limit.
uint64_t MaxLogBytes() {
  double megabytes = platform::Settings::Current().GetNumber("logMaxMegabytes", 100);
  if (!(megabytes > 0)) return 0;
  double bytes = std::min(megabytes * 1024.0 * 1024.0, 9.0e18);
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(bytes)));
}

}  // namespace

QUILLMARK_FUNCTION(KVTL_LogSet) {
  try {
    const PluginCall call(env);
    if (call.controller() == nullptr) {  // not loaded (the controller is being made or freed)
      returnStringResult("!!ERROR!!", result);
      return 0;
    }
    // Stricter than its registration: one argument is required; a second is never read.
    if (args.Size() < 1 || args.Size() > 2) {
      if (qoFuncs) qoFuncs->SetError(errors::kParameterCount);
      returnCountError(result);
      return 0;
    }
    qlog::Log& log = PluginLog();
    // One switch at a time: two sessions turning logging on together make one writer, not two.
    static std::mutex switching;
    std::lock_guard<std::mutex> lock(switching);
    if (LeadingCharacterFlag(ReadTextArgument(args, 0))) {
      if (!log.On()) {
        std::string path = StandardPath(AbsolutePath(platform::Settings::Current().Get("logPath")));
        auto logger = std::make_unique<PluginLogger>(path, MaxLogBytes());
        if (!logger->started()) {
          logger.reset();  // its closing banner cannot be written either
          if (qoFuncs) qoFuncs->SetError(errors::kLogFileNotOpened, path);
          returnStringResult("!!ERROR!!", result);
          return 0;
        }
        log.Set(std::move(logger));
      }
    } else {
      log.Set(nullptr);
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
    const PluginCall call(env);
    if (call.controller() == nullptr) {
      returnStringResult("!!ERROR!!", result);
      return 0;
    }
    qoFuncs->ClearError();
    if (std::shared_ptr<PluginLogger> writer = PluginLog().writer()) {
      writer->ClearLog();
      returnStringResult("0", result);
    } else {
      if (qoFuncs) qoFuncs->SetError(errors::kLoggerNotActive);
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
