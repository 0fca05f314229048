#pragma once

#include <jansson.h>

#include <cstddef>
#include <string>

#include "document/json_view.h"
#include "platform/text/ascii.h"

// The value of the member named exactly `name` (embedded zero bytes allowed); null/none when none. Borrowed.
json_t* FindMemberExact(const json_t* object, const std::string& name);
JsonView FindMemberExact(const JsonView& object, const std::string& name);
