// Strings of the bundle's table "KVTLStringsServer", keyed "KVTL <number>".
#pragma once

#include "platform/fmx/text.h"
#include "platform/fmx/types.h"

// Loads string `id` into a caller's buffer of `size` UTF-16 units; answers the units written (0: nothing was
// written — missing, or too long to fit with its terminator).
fmx::uint32 Sub_OSXLoadString(fmx::uint32 id, char16_t* buffer, fmx::uint32 size);
// Loads string `id` into `text` (empty when missing); with `nameOnly`, cut at the first "(".
void Do_GetString(fmx::uint32 id, fmx::Text& text, bool nameOnly);
