/*
 * Walks the function table to announce each row to FileMaker at load and withdraw it again at
 * unload. The host's interface version decides how much is announced: the plain function, the
 * function with a description, or a script step as well. Names, prototypes and descriptions come
 * from the string table, step parameters from the row.
 */
#include "plugin/registration.h"

#include "plugin/globals.h"
#include "plugin/strings.h"

namespace {

const fmx::QuadChar kPluginId('K', 'V', 'T', 'L');

// Without a call record this gives 0, which selects the plain registration and no script steps.
fmx::int16 InterfaceVersion() {
  return gFMX_ExternCallPtr == nullptr ? 0 : static_cast<fmx::int16>(gFMX_ExternCallPtr->extnVersion);
}

}  // namespace

// The first row with the id wins; an unknown id yields empty text.
void GetXMLDefinition(fmx::int16 id, fmx::Text& text) {
  for (const ExternalFunction& function : ExternalFunctions()) {
    if (function.id == id) {
      text.AssignUTF8(function.stepDefinition);
      return;
    }
  }
  text.AssignUTF8("");
}

fmx::errcode RegisterFunction(const ExternalFunction& function) {
  const fmx::int16 id = function.id;
  fmx::Text name, prototype, description;
  Do_GetString(static_cast<fmx::uint32>(id), name, true);
  Do_GetString(static_cast<fmx::uint32>(id), prototype, false);
  fmx::errcode err;
  // Version 55 takes the plain call, 56 adds the description, and 57 also registers the script
  // step below.
  if (InterfaceVersion() > 55) {
    Do_GetString(static_cast<fmx::uint32>(id + 200), description, false);
    err = fmx::ExprEnv::RegisterExternalFunctionEx(kPluginId, id, name, prototype, description,
                                                   function.minArgs, function.maxArgs, function.flags,
                                                   function.handler);
  } else {
    err = fmx::ExprEnv::RegisterExternalFunction(kPluginId, id, name, prototype, function.minArgs,
                                                 function.maxArgs, function.flags, function.handler);
  }
  if (InterfaceVersion() >= 57) {
    Do_GetString(static_cast<fmx::uint32>(id + 200), description, false);
    fmx::Text definition;
    GetXMLDefinition(id, definition);
    err = fmx::ExprEnv::RegisterScriptStep(kPluginId, id, name, definition, description, function.flags,
                                           function.handler);
  }
  return err;
}

void RegisterAll() {
  for (const ExternalFunction& function : ExternalFunctions()) RegisterFunction(function);
}

void UnregisterAll() {
  for (const ExternalFunction& function : ExternalFunctions())
    fmx::ExprEnv::UnRegisterExternalFunction(kPluginId, function.id);
  // Same threshold as in RegisterFunction, so steps are withdrawn only where they could have been
  // registered.
  if (InterfaceVersion() >= 57) {
    for (const ExternalFunction& function : ExternalFunctions())
      fmx::ExprEnv::UnRegisterScriptStep(kPluginId, function.id);
  }
}
