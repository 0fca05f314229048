#pragma once

#include <jansson.h>

#include <cstddef>
#include <string>

#include "platform/text/ascii.h"

namespace reference {

// Member-name helpers shared by the writing and reading sides: the ASCII case helpers of the text library.
using ::EqualsIgnoreAsciiCase;
using ::ToLowerAscii;
using ::ToUpperAscii;

// The value of the first member of `object`, in document order, whose name equals `name` without regard
// to ASCII case; null when there is none or `object` is not an object. Borrowed.
json_t* FindMemberIgnoreCase(const json_t* object, const std::string& name);

// The value of the member named exactly `name` (embedded zero bytes allowed); null when none. Borrowed.
json_t* FindMemberExact(const json_t* object, const std::string& name);

}  // namespace reference
