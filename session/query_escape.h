// Text values inside the query language's single-quoted literals.
#pragma once

#include <string>

// The value inside a single-quoted literal: backslashes doubled first, then ' and " escaped with a
// backslash, so that no value can end the literal early.
std::string EscapeQueryString(const std::string& value);
