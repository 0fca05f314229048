// FileMaker values in, text (or one number) out: how arguments are read and results stored.
#pragma once

#include <optional>
#include <string>

#include "platform/fmx/data.h"

// The argument at `position` as UTF-8 text; nothing when the call has `position` or fewer arguments.
std::optional<std::string> ReadTextArgument(const fmx::DataVect& args, fmx::uint32 position);

// The three flag rules. An absent argument is nothing.
bool WordRuleFlag(const std::optional<std::string>& text);  // "true", "t", "1" in any case
bool LeadingCharacterFlag(
    const std::optional<std::string>& text);                 // Y, y, T, t or 1-9 after space, sign, zeros
bool UpperCaseFlag(const std::optional<std::string>& text);  // TRUE, 1, YES, ON, Y after upper-casing

// KVTL_Version's argument: true when exactly one non-empty argument starts with "S" or "s".
bool ShortVersionRequested(const fmx::DataVect& args);

// The value of a request field, with FileMaker dates and timestamps written as the service expects
// (yyyy-mm-dd, yyyy-mm-ddThh:mm:ss) for fields whose names say Date or Time.
std::string ConvertFieldValue(const std::string& fieldName, const std::string& valueText,
                              const fmx::Data& value);

// Stores a text result (system locale, native type text).
void returnStringResult(const std::string& text, fmx::Data& result);
// Stores "!!ERROR!!" in the result's own locale (the argument-count error).
void returnCountError(fmx::Data& result);
// Stores a number result (precision 16, native type number).
void returnNumberResult(fmx::int64 number, fmx::Data& result);
