// The members the service's schema knows for each entity and the objects nested in them, and its refusal of
// any other member.
#pragma once

#include <jansson.h>

#include <string>
#include <vector>

#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// The members of a schema class, an entity ("SalesReceipt") or an object nested in one ("PhysicalAddress",
// "Line", "SalesItemLineDetail", "ReferenceType"), in the schema's order; null for a class the tables do not
// cover (such objects are not checked).
const std::vector<std::string>* known_members(const std::string& class_name);

// The class of the object a member holds, by the member's name ("BillAddr": "PhysicalAddress", "Line":
// "Line", any "…Ref": "ReferenceType"); null for members that hold no object the tables cover.
const char* member_class(const std::string& member);

struct UnknownMember {
  std::string class_name;  // the class whose members did not include it
  std::string member;
};

// The first member, depth first in document order, whose name is not one of its class's members, matched
// exactly (a name in the wrong letter case is unknown): at the top level of `entity`'s object and inside the
// nested objects and arrays of objects the tables cover. False when there is none or `entity` has no table.
bool find_unknown_member(const std::string& entity, const json_t* object, UnknownMember* found);
// The name of that member, or "".
std::string first_unknown_member(const std::string& entity, const json_t* object);

// The service's refusal of `member` of `class_name`: code 2010, "Request has invalid or unsupported
// property", with the deserializer's detail naming the member, the schema class and its known members (cut
// off, as the service cuts them, once the list passes 1000 characters).
Fault unknown_member_fault(const std::string& class_name, const std::string& member);

// The members of a nested class alone (known_members covers both), or null.
const std::vector<std::string>* nested_members(const std::string& class_name);

}  // namespace qbo_emulator
