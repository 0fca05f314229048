// The record FileMaker hands the plug-in's entry point on every call, and the host services it carries.
// The plug-in reaches its host only through this record: it never links against the host.
#pragma once

#include "platform/fmx/expr_env.h"
#include "platform/fmx/types.h"

namespace fmx {

// Message codes of the entry point.
enum Message : uint8_t {
  kMsg_Init = 0,
  kMsg_Idle = 1,
  kMsg_Shutdown = 4,
  kMsg_DoAppPreferences = 5,
  kMsg_GetString = 7,
  // A FileMaker session (a client connection, a server-side script's session) has ended; the record's
  // `sessionId` names it. Nothing of that session calls again.
  kMsg_SessionShutdown = 9,
  // A file has been closed by every session; the record's `fileId` names it.
  kMsg_FileShutdown = 10,
};

// What the host offers the plug-in. `context` is the host's own and is handed back on every call.
struct HostServices {
  void* context;
  // `description` is null for a registration without a description.
  errcode (*registerFunction)(void* context, const QuadChar& pluginId, int16 functionId, const Text& name,
                              const Text& prototype, const Text* description, int16 minArgs, int16 maxArgs,
                              uint32 flags, ExtPluginType function);
  errcode (*registerScriptStep)(void* context, const QuadChar& pluginId, int16 scriptStepId, const Text& name,
                                const Text& definition, const Text& description, uint32 flags,
                                ExtPluginType function);
  errcode (*unregisterFunction)(void* context, const QuadChar& pluginId, int16 functionId);
  errcode (*unregisterScriptStep)(void* context, const QuadChar& pluginId, int16 scriptStepId);
};

struct CallRecord {
  uint8_t whichCall = 0;   // the message code
  uint16 extnVersion = 0;  // FileMaker's plug-in interface version
  int64 result = 0;        // the plug-in's answer (load: 65 accepted, -1 refused)
  // Get-string parameters (message 7).
  uint32 stringId = 0;
  uint32 languageId = 0;
  uint32 bufferSize = 0;       // in UTF-16 units
  char16_t* buffer = nullptr;  // the host's buffer of bufferSize units
  // The session or file that ended (messages 9 and 10); the same ids ExprEnv::SessionID and FileID give.
  uint64 sessionId = 0;
  uint64 fileId = 0;
  // The plug-in's bundle: the path of its folder (…/Quillmark.fmplugin).
  const char* bundlePath = nullptr;
  const HostServices* host = nullptr;
};

}  // namespace fmx

// The plug-in's one exported symbol.
// It lets no exception out.
extern "C" void FMExternCallProc(fmx::CallRecord* record) noexcept;

// The call record of the latest entry call. Defined by the plug-in; the registration calls read the host
// services from it. The host delivers entry-point messages one at a time (external functions, unlike
// them, may be called from many threads at once).
extern fmx::CallRecord* gFMX_ExternCallPtr;
