// The entity types the emulator knows, their canonical names and what each allows.
#pragma once

#include <string>

namespace qbo_emulator {

enum class EntityKind { kNameList, kTransaction, kOther };

struct EntityInfo {
  const char* name;  // canonical spelling, as in answers ("SalesReceipt")
  EntityKind kind;
  bool void_operation;  // ?operation=void
  bool void_by_update;  // ?operation=update&include=void
  bool deletable;       // ?operation=delete
  bool creatable;       // POST without Id
};

// Finds an entity by name in any letter case; null when unknown.
const EntityInfo* find_entity(const std::string& name);

// True for members the service holds as numbers (amounts, quantities, rates, balances).
bool is_numeric_member(const std::string& name);
// True for members the service holds as text although they look like numbers: Ids, SyncTokens, the value
// of a reference, the Ids of linked transactions and custom-field definitions.
bool is_text_id_member(const std::string& name);
// True for members the service holds as dates: those whose name ends in "Date" (TxnDate, DueDate,
// ShipDate, …) but for the weekday "WorkWeekStartDate" of the preferences.
bool is_date_member(const std::string& name);
// True for members the service holds as booleans.
bool is_boolean_member(const std::string& name);

}  // namespace qbo_emulator
