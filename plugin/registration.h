// Registration of the external functions and their script steps with FileMaker.
#pragma once

#include <optional>
#include <vector>

#include "platform/fmx/expr_env.h"

struct FunctionEntry {
  fmx::int16 id;
  fmx::int16 minArgs;  // the bounds FileMaker enforces before it calls the function
  fmx::int16 maxArgs;
  fmx::ExtPluginType function;
};

// The registration table in ascending id order: the one place where each function's argument bounds are
// written.
const std::vector<FunctionEntry>& RegistrationTable();

struct ArgumentBounds {
  fmx::int16 minArgs;
  fmx::int16 maxArgs;
};
// The bounds `function` is registered with; nothing for a function that is not in the table.
std::optional<ArgumentBounds> RegisteredBounds(fmx::ExtPluginType function);

// Registers one function and, from interface version 57 on, its script step. Answers the error code of the
// last registration call.
fmx::errcode RegisterFunction(fmx::int16 id, fmx::int16 minArgs, fmx::int16 maxArgs,
                              fmx::ExtPluginType function);

void RegisterAll();
void UnregisterAll();
