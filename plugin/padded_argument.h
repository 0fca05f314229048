// Reading a long text argument for the JSON parser.
#pragma once

#include <string>

#include "platform/fmx/data.h"

// As ParamArgument (empty text when absent, its PARAM line written), with room reserved after the text for
// the JSON parser's read-ahead: the parser then reads the text where it lies instead of copying it into a
// padded buffer of its own first, so a long answer is held once, not twice, while it is parsed.
// The room is capacity only: size() is the text's length.
std::string PaddedParamArgument(const fmx::DataVect& args, fmx::uint32 position, const char* parameterName);
