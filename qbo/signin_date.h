// The expiry date Signbird hands back, in the pattern "yyyy-MM-dd HH:mm:ss Z" (for example
// "2026-12-20 23:52:49 +0100").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Seconds since 1970-01-01 00:00 UTC; nothing when the text does not match the pattern whole.
std::optional<int64_t> ParseSigninDate(const std::string& text);
