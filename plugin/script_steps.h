// Script-step definitions: the parameter layout FileMaker shows for each function's script step.
#pragma once

#include "platform/fmx/text.h"
#include "platform/fmx/types.h"

// Fills `text` with the definition of function `id`; any other id gives the empty text.
void GetXMLDefinition(fmx::int16 id, fmx::Text& text);
