// The plug-in's entry point: load, unload and FileMaker's string requests. The only exported symbol; all
// else lives in the core library.
#include <exception>

#include "platform/console/console.h"
#include "plugin/globals.h"
#include "plugin/registration.h"
#include "plugin/strings.h"

namespace {

void Load() {
  RegisterAll();
  PluginInit();  // finds Signbird in the bundle first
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
      case fmx::kMsg_SessionShutdown:
        PluginSessionEnded(record->sessionId);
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
