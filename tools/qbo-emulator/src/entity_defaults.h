// What the service fills in and requires when it stores an entity: required members, derived members and
// its defaults, with the rules of validation.h and the totals of ledger.h applied on the way.
#pragma once

#include <jansson.h>

#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// Completes `object` (a deserialized body, or on update the merged entity) in place as the service would
// before storing it; `creating` for a new entity. False with the service's fault when a rule refuses it.
// REQUIRES: the caller holds the lock that guards `company`.
bool complete_entity(const Company& company, const EntityInfo& info, json_t* object, const Clock& clock,
                     int64_t now, bool creating, Fault* fault);

// True when another live record of the name's scope holds the same name in any letter case: DisplayName
// across customers, vendors and employees; Name within any other name list.
bool name_taken(const Company& company, const EntityInfo& info, const json_t* object, long long own_id);

}  // namespace qbo_emulator
