// The external functions, one row each: everything that FileMaker, the bundle's string table, the log and
// the function reference know of a function. Registration (plugin/registration.cpp), the frame's count
// check and log name (plugin/frame.cpp), the string table's writer (resources/strings_writer.cpp) and the
// reference's writer (tools/docgen) all read it; adding a function is one row and its handler.
#pragma once

#include <string>
#include <vector>

#include "platform/fmx/expr_env.h"

struct ExternalFunction {
  fmx::int16 id;       // the function's and its script step's; its description is string id + 200
  const char* name;    // in calculations and as a script step
  fmx::int16 minArgs;  // the bounds FileMaker enforces before it calls the function
  fmx::int16 maxArgs;
  fmx::uint32 flags;
  const char* arguments;       // the prototype after the name, as FileMaker shows it: "( fieldName ; value )"
  const char* description;     // FileMaker shows it beside the function and the script step
  std::string stepDefinition;  // the script step's parameters (plugin/script_steps.h)
  // What the ENTER and EXIT lines and an exception's error record call the function. Empty for the two log
  // functions, which write no lines of their own.
  const char* logName;
  const char* group;    // the function reference's section (tools/docgen lists them in order)
  const char* results;  // the function reference's account of the results, in Markdown
  fmx::ExtPluginType handler;

  // The string table's text under `id`: the name, then the arguments.
  std::string Prototype() const { return std::string(name) + arguments; }
};

// Every external function, in ascending id order: the order of registration.
const std::vector<ExternalFunction>& ExternalFunctions();

// The row whose handler is `handler`, or null. Cheap (a hash lookup): every call of a framed function asks.
const ExternalFunction* FindExternalFunction(fmx::ExtPluginType handler);
