// The batch functions: collecting requests, walking the answers, clearing the queues.
#include "plugin/frame.h"
#include "plugin/functions.h"
#include "plugin/globals.h"
#include "session/qo_funcs.h"

namespace {

// On failure the calculation gets !!ERROR!! while the log line reads ERROR; on success the same 0
// goes to both.
Outcome ZeroOrError(bool ok) {
  return ok ? Succeeded("0") : Outcome{"!!ERROR!!", "ERROR"};
}

}  // namespace

QUILLMARK_FUNCTION(KVTL_RqAddRequestToBatch) {
  // The handler passes its own address, by which the frame finds the row with its argument bounds
  // and log name.
  return FramedClearingErrorRecord(KVTL_RqAddRequestToBatch, env, args, result, [&] {
    PluginLog().Line("Adding request to batch queue...");
    return ZeroOrError(qoFuncs->RqAddRequestToBatch());
  });
}

QUILLMARK_FUNCTION(KVTL_RsOpenFirstBatchRecord) {
  return FramedClearingErrorRecord(KVTL_RsOpenFirstBatchRecord, env, args, result, [&] {
    PluginLog().Line("Opening first batch record...");
    return ZeroOrError(qoFuncs->RsOpenFirstBatchRecord());
  });
}

QUILLMARK_FUNCTION(KVTL_RsOpenNextBatchRecord) {
  return FramedClearingErrorRecord(KVTL_RsOpenNextBatchRecord, env, args, result, [&] {
    PluginLog().Line("Opening next batch record...");
    // Stepping past the last item also counts as success here, so failure is ruled out first and
    // the end is asked for only after a step that worked.
    if (!qoFuncs->RsOpenNextBatchRecord()) return Outcome{"!!ERROR!!", "ERROR"};
    // The end is told apart from one more item, as the record walks tell it.
    if (qoFuncs->AtEndOfList()) return Outcome{"END", "At end of list now"};
    return Succeeded("0");
  });
}

QUILLMARK_FUNCTION(KVTL_SClearBatchQueues) {
  return FramedClearingErrorRecord(KVTL_SClearBatchQueues, env, args, result, [&] {
    // The row demands exactly one argument, so position 0 is present whenever this body runs.
    std::string type = ParamArgument(args, 0, "Type");
    PluginLog().Line("Clearing batch queue(s)");
    return ZeroOrError(qoFuncs->SClearBatchQueues(type));
  });
}
