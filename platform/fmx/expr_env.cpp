/*
 * Passes a plug-in's registrations and removals on to the function pointers in the host services.
 * Each call looks the services up again through the global record pointer, so that pointer must be
 * null or name a live record whenever one of these runs. The host's answer is returned unchanged,
 * and -1 stands for a service that cannot be reached.
 */
#include "platform/fmx/expr_env.h"

#include "platform/fmx/call_record.h"

namespace fmx {
namespace {

// The host services of the latest call record, or null when there is no record or it carries no host.
const HostServices* Host() {
  if (gFMX_ExternCallPtr == nullptr) return nullptr;
  return gFMX_ExternCallPtr->host;
}

}  // namespace

errcode ExprEnv::RegisterExternalFunction(const QuadChar& pluginId, int16 functionId, const Text& name,
                                          const Text& prototype, int16 minArgs, int16 maxArgs, uint32 flags,
                                          ExtPluginType function) {
  const HostServices* host = Host();
  // A host that leaves this entry null gives -1 just like no host at all, so the caller cannot
  // tell the two apart.
  if (host == nullptr || host->registerFunction == nullptr) return -1;
  return host->registerFunction(host->context, pluginId, functionId, name, prototype, nullptr, minArgs,
                                maxArgs, flags, function);
}

errcode ExprEnv::RegisterExternalFunctionEx(const QuadChar& pluginId, int16 functionId, const Text& name,
                                            const Text& prototype, const Text& description, int16 minArgs,
                                            int16 maxArgs, uint32 flags, ExtPluginType function) {
  const HostServices* host = Host();
  if (host == nullptr || host->registerFunction == nullptr) return -1;
  // The host gets the address of the caller's text, which need not outlive this call.
  return host->registerFunction(host->context, pluginId, functionId, name, prototype, &description, minArgs,
                                maxArgs, flags, function);
}

errcode ExprEnv::RegisterScriptStep(const QuadChar& pluginId, int16 scriptStepId, const Text& name,
                                    const Text& definition, const Text& description, uint32 flags,
                                    ExtPluginType function) {
  const HostServices* host = Host();
  // Script steps have entries of their own, checked apart from those for functions.
  if (host == nullptr || host->registerScriptStep == nullptr) return -1;
  return host->registerScriptStep(host->context, pluginId, scriptStepId, name, definition, description, flags,
                                  function);
}

errcode ExprEnv::UnRegisterExternalFunction(const QuadChar& pluginId, int16 functionId) {
  const HostServices* host = Host();
  if (host == nullptr || host->unregisterFunction == nullptr) return -1;
  // Only the ids go to the host, so they must be the pair the function was registered with.
  return host->unregisterFunction(host->context, pluginId, functionId);
}

errcode ExprEnv::UnRegisterScriptStep(const QuadChar& pluginId, int16 scriptStepId) {
  const HostServices* host = Host();
  if (host == nullptr || host->unregisterScriptStep == nullptr) return -1;
  return host->unregisterScriptStep(host->context, pluginId, scriptStepId);
}

}  // namespace fmx
