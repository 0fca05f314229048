// What the service's deserializer makes of an entity body before any rule of its own is applied.
#pragma once

#include <jansson.h>

#include <string>

#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// Reads `object`, a body for `entity`, as the deserializer does, changing it in place: a member the schema
// does not know at any depth is refused (known_members.h); strings where the service holds numbers or
// booleans become numbers and booleans, and numbers where it holds text become text (normalize_member_types);
// then a number member that holds something else, a boolean member that holds another string, and a date
// member (is_date_member) whose string is not a calendar date are refused. Every refusal is code
// 2010, "Request has invalid or unsupported property", with the deserializer's own detail.
bool deserialize_entity(const std::string& entity, json_t* object, Fault* fault);

// Turns strings where the service holds numbers or booleans into numbers and booleans, and whole numbers
// where it holds text (Ids, SyncTokens, reference values) into their text, at every depth. An empty string
// where a number or a boolean belongs is taken out: the deserializer reads it as no value.
void normalize_member_types(json_t* value);

// Parses an entity id: a whole positive number of up to 19 digits. False for anything else.
bool parse_entity_id(const std::string& text, long long* id);

}  // namespace qbo_emulator
