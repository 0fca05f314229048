// Process-wide state of the loaded plug-in: the call record, the controller, its environment and its log.
#include "plugin/globals.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/bundle/bundle.h"
#include "platform/bundle/settings.h"
#include "platform/console/console.h"
#include "qbo/environment.h"
#include "session/qo_funcs.h"

fmx::CallRecord* gFMX_ExternCallPtr = nullptr;
QOFuncs* qoFuncs = nullptr;

namespace {

// Held shared by every external function's call, exclusively while the controller is made or freed.
LoadedLock gLoaded;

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

LoadedLock::LoadedLock() {
  pthread_rwlockattr_t attributes;
  pthread_rwlockattr_init(&attributes);
  pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&lock_, &attributes);
  pthread_rwlockattr_destroy(&attributes);
}

LoadedLock::~LoadedLock() {
  pthread_rwlock_destroy(&lock_);
}

PluginCall::PluginCall(const fmx::ExprEnv& env) {
  gLoaded.lock_shared();
  controller_ = qoFuncs;
  try {
    if (controller_ != nullptr) caller_.emplace(*controller_, env.SessionID());
  } catch (...) {
    gLoaded.unlock_shared();
    throw;
  }
}

PluginCall::~PluginCall() {
  caller_.reset();
  gLoaded.unlock_shared();
}

void PluginSessionEnded(fmx::uint64 sessionId) {
  std::shared_lock<LoadedLock> loaded(gLoaded);
  if (qoFuncs != nullptr) qoFuncs->EndFileMakerSession(sessionId);
}

void ExtractApp() {
  helperAppPath[0] = '\0';
  if (gFMX_ExternCallPtr == nullptr || gFMX_ExternCallPtr->bundlePath == nullptr) return;
  std::string path = platform::Bundle(gFMX_ExternCallPtr->bundlePath).PathForResource("Signbird", "app");
  if (path.empty() || path.size() >= sizeof helperAppPath) return;
  std::memcpy(helperAppPath, path.c_str(), path.size() + 1);
}

void PluginInit() {
  std::unique_lock<LoadedLock> loaded(gLoaded);
  ExtractApp();
  if (gFMX_ExternCallPtr != nullptr && gFMX_ExternCallPtr->bundlePath != nullptr) {
    platform::Bundle bundle(gFMX_ExternCallPtr->bundlePath);
    platform::Settings::Current().Load(bundle.ResourcesPath() + "/quillmark.conf");
  } else {
    platform::Settings::Current().LoadDefaults();
  }
  platform::WriteConsole("About to init QOFuncs");
  gEnvironment = core::ProcessEnvironment(gLog);
  gEnvironment.helperAppPath = helperAppPath;
  delete qoFuncs;  // a load without an unload before it
  qoFuncs = new QOFuncs(gEnvironment);
  platform::WriteConsole("Got to this point!");
  gLog.Set(nullptr);
}

void PluginShutdown() {
  std::unique_lock<LoadedLock> loaded(gLoaded);
  delete qoFuncs;
  qoFuncs = nullptr;
  gLog.Set(nullptr);
}
