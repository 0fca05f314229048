/*
 * Takes framed functions through one path, Run, which both public entry points call with a flag
 * for clearing the error record. Run checks the argument count against the function's row, then
 * lets the body produce an Outcome, which is logged first and stored as the FileMaker result last.
 * Failures are told by the result text and the error record; the returned code is 0 on each path.
 */
#include "plugin/frame.h"

#include <exception>

#include "plugin/function_table.h"
#include "plugin/globals.h"
#include "plugin/value_conversion.h"
#include "session/qo_funcs.h"

Outcome Succeeded(std::string text) {
  Outcome outcome;
  outcome.result = std::move(text);
  outcome.logIsResult_ = true;
  return outcome;
}
Outcome Failed(const std::string& logText) {
  return Outcome{"!!ERROR!!", logText};
}
Outcome Either(bool ok, const std::string& okText, const std::string& failLog) {
  return ok ? Succeeded(okText) : Failed(failLog);
}

std::string ParamArgument(const fmx::DataVect& args, fmx::uint32 position, const char* parameterName) {
  // An omitted optional argument reads as empty text: with 3 arguments, position 4 gives an empty
  // value, which is logged all the same.
  std::string value = args.Size() > position ? args.AtAsText(position).GetUTF8() : std::string();
  PluginLog().Param(parameterName, value);
  return value;
}

namespace {

void Store(const Outcome& outcome, fmx::Data& result) {
  if (outcome.isNumber) {
    returnNumberResult(outcome.number, result);
  } else if (outcome.container) {
    result.SetBinaryData(*outcome.container);
  } else {
    returnStringResult(outcome.result, result);
  }
}

fmx::errcode Run(bool clearFirst, fmx::ExtPluginType function, const fmx::ExprEnv& env,
                 const fmx::DataVect& args, fmx::Data& result, BodyRef body) noexcept {
  try {
    const PluginCall call(env);
    if (call.controller() == nullptr) {
      returnStringResult("!!ERROR!!", result);
      return 0;
    }
    // Cleared before the count check, so that a count error set below survives the call.
    if (clearFirst) qoFuncs->ClearError();
    const ExternalFunction* row = FindExternalFunction(function);
    // A handler without a row is refused like a wrong count. KVTL_SDownloadAttachment, with bounds
    // 2 and 3, is turned away with 1 or 4 arguments, and its body never runs.
    if (row == nullptr || args.Size() < static_cast<fmx::uint32>(row->minArgs) ||
        args.Size() > static_cast<fmx::uint32>(row->maxArgs)) {
      qoFuncs->SetError(errors::kParameterCount);
      returnCountError(result);
      return 0;
    }
    const char* logName = row->logName;
    qlog::Scope scope(PluginLog(), logName);
    std::string reason;
    try {
      Outcome outcome = body();
      if (outcome.logOutcome) PluginLog().Returning(outcome.LogText());
      scope.ExitNow();
      Store(outcome, result);
      return 0;
    } catch (const std::exception& e) {
      // Copied because the exception object is gone once this handler ends, while its text is
      // needed below.
      reason = e.what();
    } catch (...) {
      reason = "Unknown exception";
    }
    PluginLog().Line("ERROR - Exception encountered");
    PluginLog().Returning(reason);
    scope.ExitNow();
    qoFuncs->SetError(errors::kFunctionException, reason, logName);
    returnStringResult("!!ERROR!!", result);
  } catch (...) {
    // Even the error path failed (out of memory): leave the result as it is rather than throw into FileMaker.
  }
  return 0;
}

}  // namespace

fmx::errcode FramedKeepingErrorRecord(fmx::ExtPluginType function, const fmx::ExprEnv& env,
                                      const fmx::DataVect& args, fmx::Data& result, BodyRef body) noexcept {
  return Run(false, function, env, args, result, body);
}

fmx::errcode FramedClearingErrorRecord(fmx::ExtPluginType function, const fmx::ExprEnv& env,
                                       const fmx::DataVect& args, fmx::Data& result, BodyRef body) noexcept {
  return Run(true, function, env, args, result, body);
}
