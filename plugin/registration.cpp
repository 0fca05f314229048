#include "plugin/registration.h"

#include <cstdint>

#include "plugin/functions.h"
#include "plugin/globals.h"
#include "plugin/script_steps.h"
#include "plugin/strings.h"

namespace {

const fmx::QuadChar kPluginId('K', 'V', 'T', 'L');
const fmx::uint32 kFlags = fmx::kDisplayInAllDialogs | fmx::kMayEvaluateOnServer;  // 0xFF01

fmx::int16 InterfaceVersion() {
  return gFMX_ExternCallPtr == nullptr ? 0 : static_cast<fmx::int16>(gFMX_ExternCallPtr->extnVersion);
}

}  // namespace

const std::vector<FunctionEntry>& RegistrationTable() {
  static const std::vector<FunctionEntry> table = {
      {150, 0, 1, KVTL_Version},
      {151, 0, 0, KVTL_SGetStatus},
      {180, 0, 1, KVTL_BeginSession},
      {181, 1, 1, KVTL_Authorize},
      {182, 0, 0, KVTL_EndSession},
      {183, 2, 2, KVTL_RqNew},
      {184, 2, 2, KVTL_RqSetFieldValue},
      {185, 1, 1, KVTL_RqAddRelatedRecord},
      {186, 0, 0, KVTL_RqCloseRelatedRecord},
      {187, 0, 0, KVTL_RqExecute},
      {189, 0, 0, KVTL_RsOpenFirstRecord},
      {190, 0, 0, KVTL_RsOpenNextRecord},
      {191, 1, 1, KVTL_RsGetFirstFieldValue},
      {192, 1, 1, KVTL_RsOpenFirstRelatedRecord},
      {193, 0, 0, KVTL_RsOpenNextRelatedRecord},
      {194, 0, 0, KVTL_RsCloseRelatedRecord},
      {195, 1, 1, KVTL_SCountEntities},
      {196, 1, 1, KVTL_SGetXML},
      {197, 0, 0, KVTL_SSaveSessionInfo},
      {198, 1, 1, KVTL_SLoadSessionInfo},
      {200, 1, 1, KVTL_RsUseJSON},
      {201, 1, 1, KVTL_RsUseXML},
      {202, 1, 1, KVTL_RqUseJSON},
      {203, 1, 1, KVTL_RqUseXML},
      {204, 1, 1, KVTL_SGetJSON},
      {206, 0, 0, KVTL_RefreshSession},
      {207, 0, 1, KVTL_LogSet},
      {208, 0, 0, KVTL_LogClear},
      {209, 1, 1, KVTL_SSetMinorVersion},
      {210, 0, 0, KVTL_SGetMinorVersion},
      {211, 0, 0, KVTL_RqAddRequestToBatch},
      {212, 0, 0, KVTL_RsOpenFirstBatchRecord},
      {213, 0, 0, KVTL_RsOpenNextBatchRecord},
      {214, 1, 1, KVTL_SClearBatchQueues},
      {215, 3, 5, KVTL_SUploadAttachment},
      {216, 2, 3, KVTL_SDownloadAttachment},
      {217, 2, 2, KVTL_SSendInvoice},
  };
  return table;
}

namespace {

// The table's entries by their function, hashed on its address: every call of an external function asks
// for its bounds.
class BoundsByFunction {
 public:
  BoundsByFunction() {
    for (const FunctionEntry& entry : RegistrationTable()) {
      size_t slot = SlotOf(entry.function);
      while (slots_[slot] != nullptr) slot = (slot + 1) % kSlots;
      slots_[slot] = &entry;
    }
  }
  const FunctionEntry* Find(fmx::ExtPluginType function) const {
    for (size_t slot = SlotOf(function); slots_[slot] != nullptr; slot = (slot + 1) % kSlots) {
      if (slots_[slot]->function == function) return slots_[slot];
    }
    return nullptr;
  }

 private:
  static constexpr size_t kSlots = 128;  // more than twice the functions
  static size_t SlotOf(fmx::ExtPluginType function) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(function) * 0x9E3779B97F4A7C15ull) >> 57);
  }
  const FunctionEntry* slots_[kSlots] = {};
};

}  // namespace

std::optional<ArgumentBounds> RegisteredBounds(fmx::ExtPluginType function) {
  static const BoundsByFunction index;
  const FunctionEntry* entry = index.Find(function);
  if (entry == nullptr) return std::nullopt;
  return ArgumentBounds{entry->minArgs, entry->maxArgs};
}

fmx::errcode RegisterFunction(fmx::int16 id, fmx::int16 minArgs, fmx::int16 maxArgs,
                              fmx::ExtPluginType function) {
  fmx::Text name, prototype, description;
  Do_GetString(static_cast<fmx::uint32>(id), name, true);
  Do_GetString(static_cast<fmx::uint32>(id), prototype, false);
  fmx::errcode err;
  if (InterfaceVersion() > 55) {
    Do_GetString(static_cast<fmx::uint32>(id + 200), description, false);
    err = fmx::ExprEnv::RegisterExternalFunctionEx(kPluginId, id, name, prototype, description, minArgs,
                                                   maxArgs, kFlags, function);
  } else {
    err = fmx::ExprEnv::RegisterExternalFunction(kPluginId, id, name, prototype, minArgs, maxArgs, kFlags,
                                                 function);
  }
  if (InterfaceVersion() >= 57) {
    Do_GetString(static_cast<fmx::uint32>(id + 200), description, false);
    fmx::Text definition;
    GetXMLDefinition(id, definition);
    err = fmx::ExprEnv::RegisterScriptStep(kPluginId, id, name, definition, description, kFlags, function);
  }
  return err;
}

void RegisterAll() {
  for (const FunctionEntry& entry : RegistrationTable())
    RegisterFunction(entry.id, entry.minArgs, entry.maxArgs, entry.function);
}

void UnregisterAll() {
  for (const FunctionEntry& entry : RegistrationTable())
    fmx::ExprEnv::UnRegisterExternalFunction(kPluginId, entry.id);
  if (InterfaceVersion() >= 57) {
    for (const FunctionEntry& entry : RegistrationTable())
      fmx::ExprEnv::UnRegisterScriptStep(kPluginId, entry.id);
  }
}
