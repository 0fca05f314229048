// The plug-in's entry point: load, unload and FileMaker's string requests.
#include <cstring>
#include <exception>

#include "platform/bundle/bundle.h"
#include "platform/bundle/settings.h"
#include "platform/console/console.h"
#include "plugin/globals.h"
#include "plugin/registration.h"
#include "plugin/strings.h"
#include "session/qo_funcs.h"

fmx::CallRecord* gFMX_ExternCallPtr = nullptr;
QOFuncs* qoFuncs = nullptr;
char helperAppPath[512] = {0};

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
  qoFuncs = new QOFuncs();
  platform::WriteConsole("Got to this point!");
  m_pl = nullptr;
}

void PluginShutdown() {
  delete qoFuncs;
  qoFuncs = nullptr;
  delete m_pl;
  m_pl = nullptr;
}

namespace {

void Load() {
  RegisterAll();
  ExtractApp();
  PluginInit();
}

void Unload() {
  UnregisterAll();
  PluginShutdown();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(fmx::CallRecord* record) noexcept {
  try {
    gFMX_ExternCallPtr = record;
    if (record == nullptr) return;
    switch (record->whichCall) {
      case fmx::kMsg_GetString:
        Sub_OSXLoadString(record->stringId, record->buffer, record->bufferSize);
        break;
      case fmx::kMsg_Shutdown:
        Unload();
        break;
      case fmx::kMsg_Init:
        if (record->extnVersion >= 50 && record->extnVersion <= 255) {
          Load();
          record->result = 65;
        } else {
          record->result = -1;
        }
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    // Nothing may escape into FileMaker; a failed load is refused. The report allocates nothing: the
    // failure may have been running out of memory.
    platform::WriteConsole("Quillmark: entry call failed: ", e.what());
    if (record != nullptr && record->whichCall == fmx::kMsg_Init) record->result = -1;
  } catch (...) {
    if (record != nullptr && record->whichCall == fmx::kMsg_Init) record->result = -1;
  }
}
