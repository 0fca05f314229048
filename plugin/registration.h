// Registration of the external functions and their script steps with FileMaker, from the rows of
// plugin/function_table.h.
#pragma once

#include "platform/fmx/expr_env.h"
#include "plugin/function_table.h"

// Registers one function and, from interface version 57 on, its script step. Its name, prototype and
// description come from the bundle's string table, under the row's id and id + 200. Answers the error code
// of the last registration call.
fmx::errcode RegisterFunction(const ExternalFunction& function);

// Fills `text` with the script-step definition of function `id` from its row; empty for an id of no row.
void GetXMLDefinition(fmx::int16 id, fmx::Text& text);

void RegisterAll();
void UnregisterAll();
