// Registration of the external functions and their script steps with FileMaker.
#pragma once

#include <vector>

#include "platform/fmx/expr_env.h"

struct FunctionEntry {
  fmx::int16 id;
  fmx::int16 minArgs;  // the bounds FileMaker enforces before it calls the function
  fmx::int16 maxArgs;
  fmx::ExtPluginType function;
};

// The registration table in ascending id order.
const std::vector<FunctionEntry>& RegistrationTable();

// Registers one function and, from interface version 57 on, its script step. Answers the error code of the
// last registration call.
fmx::errcode RegisterFunction(fmx::int16 id, fmx::int16 minArgs, fmx::int16 maxArgs,
                              fmx::ExtPluginType function);

void RegisterAll();
void UnregisterAll();
