// Script-step definitions: the parameters FileMaker shows for a function's script step, in the XML form it
// reads. FileMaker passes a step's parameters to the function in the order of their ids (the argument
// positions) and stores the function's result in the step's "Results" target.
#pragma once

#include <string>

// Where a parameter's label attribute stands among its attributes. FileMaker reads both orders alike; a
// step's definition is a fixed text, byte for byte, so each step has the order of its own.
enum class LabelPosition { kAfterShowInline, kFirst };

// A text calculation parameter for argument `id`.
std::string CalcParameter(const char* label, int id,
                          LabelPosition position = LabelPosition::kAfterShowInline);
// A checkbox parameter for argument `id`, unchecked by default.
std::string BoolParameter(const char* label, int id,
                          LabelPosition position = LabelPosition::kAfterShowInline);
// The whole definition: the "Results" target, then `parameters`.
std::string StepDefinition(const std::string& parameters = "");
