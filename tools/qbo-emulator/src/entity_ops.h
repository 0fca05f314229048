// Create, update, delete, void, read and send of entities, validated as the service validates them.
#pragma once

#include <string>

#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/deserializer.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// What a POST to an entity resource asks for.
enum class SaveOperation { kCreateOrUpdate, kCreate, kUpdate, kDelete, kVoid };

// Applies `operation` to `body` (the entity object). On success `*entity_text` is the entity's JSON text as
// it stands under the entity name in the answer (for a delete, the {"domain","status":"Deleted","Id"}
// object). REQUIRES: the caller holds the lock that guards `company`.
bool save_entity(Company& company, const EntityInfo& info, SaveOperation operation, const json_t* body,
                 const Clock& clock, std::string* entity_text, Fault* fault);

// Reads entity `id_text`; the invalid-id or object-not-found fault otherwise.
bool read_entity(const Company& company, const EntityInfo& info, const std::string& id_text,
                 std::string* entity_text, Fault* fault);

// Marks invoice `id_text` as e-mailed to `send_to` (or to its BillEmail when empty).
bool send_invoice(Company& company, const std::string& id_text, const std::string& send_to,
                  const Clock& clock, std::string* entity_text, Fault* fault);

}  // namespace qbo_emulator
