// Process-wide state of the loaded plug-in: the call record, the controller, its environment and its log.
#include "plugin/globals.h"

#include <cstring>

#include "platform/bundle/bundle.h"
#include "platform/bundle/settings.h"
#include "platform/console/console.h"
#include "qbo/environment.h"
#include "session/qo_funcs.h"

fmx::CallRecord* gFMX_ExternCallPtr = nullptr;
QOFuncs* qoFuncs = nullptr;

namespace {

// The plug-in's log writer, the log of gEnvironment.
qlog::Log gLog;

// The controller's way to the network, the clock, the settings and the log; made at load, before the
// controller.
core::Environment gEnvironment;

}  // namespace

char helperAppPath[512] = {0};

qlog::Log& PluginLog() {
  return gLog;
}

void ExtractApp() {
  helperAppPath[0] = '\0';
  if (gFMX_ExternCallPtr == nullptr || gFMX_ExternCallPtr->bundlePath == nullptr) return;
  std::string path = platform::Bundle(gFMX_ExternCallPtr->bundlePath).PathForResource("Signbird", "app");
  if (path.empty() || path.size() >= sizeof helperAppPath) return;
  std::memcpy(helperAppPath, path.c_str(), path.size() + 1);
}

void PluginInit() {
  if (gFMX_ExternCallPtr != nullptr && gFMX_ExternCallPtr->bundlePath != nullptr) {
    platform::Bundle bundle(gFMX_ExternCallPtr->bundlePath);
    platform::Settings::Current().Load(bundle.ResourcesPath() + "/quillmark.conf");
  } else {
    platform::Settings::Current().LoadDefaults();
  }
  platform::WriteConsole("About to init QOFuncs");
  gEnvironment = core::ProcessEnvironment(gLog);
  qoFuncs = new QOFuncs(gEnvironment);
  platform::WriteConsole("Got to this point!");
  gLog.Set(nullptr);
}

void PluginShutdown() {
  delete qoFuncs;
  qoFuncs = nullptr;
  gLog.Set(nullptr);
}
