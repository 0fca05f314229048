// Version, status, session and minor-version functions.
#include <exception>

#include "plugin/frame.h"
#include "plugin/function_table.h"
#include "plugin/functions.h"
#include "plugin/globals.h"
#include "plugin/value_conversion.h"
#include "session/qo_funcs.h"

namespace {

// Both constants spell out the version number, so they have to be changed together.
const char kVersionShort[] = "3.0.1.3";
const char kVersionLong[] = "Quillmark Server 3.0.1.3";

// The unframed functions: no count check and the error record untouched; only ENTER, the outcome and EXIT,
// under the log name of `function`'s row. Nothing thrown crosses into FileMaker.
template <typename Body>
fmx::errcode Unframed(fmx::ExtPluginType function, const fmx::ExprEnv& env, fmx::Data& result,
                      const Body& body) noexcept {
  // The result is stored inside the try block too, so a failure while converting or storing the
  // text also ends in "!!ERROR!!".
  try {
    const PluginCall call(env);
    const ExternalFunction* row = FindExternalFunction(function);
    // A function without a row is still run and logged, under an empty name.
    qlog::Scope scope(PluginLog(), row == nullptr ? "" : row->logName);
    std::string text = body();
    PluginLog().Returning(text);
    scope.ExitNow();
    returnStringResult(text, result);
  } catch (...) {
    // Storing the error text can throw as well. The inner handler swallows that, because an
    // exception leaving a noexcept function would end the process, FileMaker included.
    try {
      returnStringResult("!!ERROR!!", result);
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace

QUILLMARK_FUNCTION(KVTL_Version) {
  return Unframed(KVTL_Version, env, result,
                  [&] { return std::string(ShortVersionRequested(args) ? kVersionShort : kVersionLong); });
}

QUILLMARK_FUNCTION(KVTL_SGetStatus) {
  return Unframed(KVTL_SGetStatus, env, result, [&] {
    // The status can be asked for while there is no session object yet; nothing has failed then,
    // so the answer is "Success".
    if (qoFuncs == nullptr) return std::string("Success");
    return qoFuncs->ErrorRecord().toString();
  });
}

QUILLMARK_FUNCTION(KVTL_BeginSession) {
  return FramedKeepingErrorRecord(KVTL_BeginSession, env, args, result, [&] {
    // Without an argument the text becomes "false", and that default is also what the log shows.
    // WordRuleFlag then accepts "true", "t" or "1" in any case, so "YES" does not select the
    // sandbox.
    std::string useSandbox = ReadTextArgument(args, 0).value_or("false");
    PluginLog().Param("UseSandbox", useSandbox);
    bool ok = qoFuncs->beginSession(WordRuleFlag(useSandbox));
    return Either(ok, "0", "ERROR - Could not begin session");
  });
}

QUILLMARK_FUNCTION(KVTL_Authorize) {
  return FramedKeepingErrorRecord(KVTL_Authorize, env, args, result, [&] {
    std::string sessionString = ReadTextArgument(args, 0).value_or("");  // read, never logged
    bool ok = qoFuncs->authorizeSession(sessionString);
    return Either(ok, "0", "ERROR - Could not authorize session (session not begun or loaded)");
  });
}

// Has no failure answer: endSession's outcome is not examined, so a script gets "0" unless
// something is thrown.
QUILLMARK_FUNCTION(KVTL_EndSession) {
  return FramedKeepingErrorRecord(KVTL_EndSession, env, args, result, [&] {
    qoFuncs->endSession();
    return Succeeded("0");
  });
}

QUILLMARK_FUNCTION(KVTL_RefreshSession) {
  return FramedKeepingErrorRecord(KVTL_RefreshSession, env, args, result, [&] {
    return Either(qoFuncs->refreshSession(), "0", "ERROR - Could not refresh session");
  });
}

QUILLMARK_FUNCTION(KVTL_SSaveSessionInfo) {
  return FramedKeepingErrorRecord(KVTL_SSaveSessionInfo, env, args, result, [&] {
    Outcome outcome;
    // The serialized session goes to the script as the result, while SetLogText gives the log a
    // fixed sentence instead. Setting the result without that call would risk writing the
    // credentials to the log.
    outcome.result = qoFuncs->GetZEVAAuthSerialized();
    outcome.SetLogText("Saved session info. Hidden for security reasons.");
    return outcome;
  });
}

QUILLMARK_FUNCTION(KVTL_SLoadSessionInfo) {
  return FramedKeepingErrorRecord(KVTL_SLoadSessionInfo, env, args, result, [&] {
    std::string sessionData = ReadTextArgument(args, 0).value_or("");
    // The parameter is logged by name with a fixed word, since its value is what
    // KVTL_SSaveSessionInfo hands out. ParamArgument is not used here for that reason.
    PluginLog().Param("SessionData", "HIDDEN");
    return Either(qoFuncs->SetZEVAAuthSerialized(sessionData), "0",
                  "ERROR - Could not load session information");
  });
}

// This function and KVTL_SGetMinorVersion run in the clearing frame, unlike the session functions
// above, which keep the error record.
QUILLMARK_FUNCTION(KVTL_SSetMinorVersion) {
  return FramedClearingErrorRecord(KVTL_SSetMinorVersion, env, args, result, [&] {
    std::string version = ParamArgument(args, 0, "version");
    PluginLog().Line("Setting minor version...");
    qoFuncs->SSetMinorVersion(version);
    Outcome outcome = Succeeded("0");
    // Turns off the logging of the outcome; the line written above stands for the call.
    outcome.logOutcome = false;
    return outcome;
  });
}

QUILLMARK_FUNCTION(KVTL_SGetMinorVersion) {
  return FramedClearingErrorRecord(KVTL_SGetMinorVersion, env, args, result, [&] {
    PluginLog().Line("Retrieving minor version...");
    Outcome outcome = Succeeded(qoFuncs->SGetMinorVersion());
    outcome.logOutcome = false;
    return outcome;
  });
}
