// The top-level members the service's schema knows for each entity, and its refusal of any other member.
#pragma once

#include <jansson.h>

#include <string>
#include <vector>

#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// The members of `entity` (canonical spelling, "SalesReceipt") in a fixed order, or null for an entity the
// table does not cover (such bodies are not checked).
const std::vector<std::string>* known_members(const std::string& entity);

// The first member of `object`, in document order, whose name is not one of `entity`'s members, matched
// exactly (a name in the wrong letter case is unknown); "" when every member is known or `entity` has no
// table. Only the object's own members are checked, not those of nested objects.
std::string first_unknown_member(const std::string& entity, const json_t* object);

// The service's refusal of `member`: code 2010, "Request has invalid or unsupported property", with the
// deserializer's detail naming the member, the schema class and the known members (cut off, as the service
// cuts them, once the list passes 1000 characters).
Fault unknown_member_fault(const std::string& entity, const std::string& member);

}  // namespace qbo_emulator
