// The calculation environment of an external function, and the registration calls of a plug-in.
#pragma once

#include "platform/fmx/data.h"
#include "platform/fmx/types.h"

namespace fmx {

class ExprEnv;

// FileMaker's external-function signature. The function always answers 0 in this plug-in; its value goes
// into `result`.
using ExtPluginType = errcode (*)(int16 functionId, const ExprEnv& env, const DataVect& args, Data& result);

// Registration flags of an external function.
enum : uint32 {
  kMayEvaluateOnServer = 0x00000001,
  kDisplayInAllDialogs = 0x0000FF00,
};

// What the host says about the caller of an external function: the FileMaker session the calculation runs
// in (a client's connection, a scheduled or server-side script, a Data API call) and the file it belongs
// to. Ids are opaque and stable for the session's life; calls of one session come one after another, calls
// of different sessions may come at the same time on different threads. The host sends the entry point
// kMsg_SessionShutdown with the id when a session ends.
class ExprEnv {
 public:
  ExprEnv() = default;
  ExprEnv(uint64 sessionId, uint64 fileId) : sessionId_(sessionId), fileId_(fileId) {}

  uint64 SessionID() const { return sessionId_; }
  uint64 FileID() const { return fileId_; }

  // Registration goes through the host services of the latest call record (gFMX_ExternCallPtr). Each
  // answers the host's error code, or -1 when no host is reachable.
  static errcode RegisterExternalFunction(const QuadChar& pluginId, int16 functionId, const Text& name,
                                          const Text& prototype, int16 minArgs, int16 maxArgs, uint32 flags,
                                          ExtPluginType function);
  static errcode RegisterExternalFunctionEx(const QuadChar& pluginId, int16 functionId, const Text& name,
                                            const Text& prototype, const Text& description, int16 minArgs,
                                            int16 maxArgs, uint32 flags, ExtPluginType function);
  static errcode RegisterScriptStep(const QuadChar& pluginId, int16 scriptStepId, const Text& name,
                                    const Text& definition, const Text& description, uint32 flags,
                                    ExtPluginType function);
  static errcode UnRegisterExternalFunction(const QuadChar& pluginId, int16 functionId);
  static errcode UnRegisterScriptStep(const QuadChar& pluginId, int16 scriptStepId);

 private:
  uint64 sessionId_ = 0;
  uint64 fileId_ = 0;
};

}  // namespace fmx
