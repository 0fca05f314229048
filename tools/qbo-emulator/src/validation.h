// The service's own rules for an entity body, applied after its deserializer (deserializer.h) and in the
// order the service applies them: required members, lengths, references, then the amounts of lines.
#pragma once

#include <jansson.h>

#include <string>

#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// Every line of a transaction other than a payment's names its DetailType (2020, element
// "Line.DetailType").
bool check_line_kinds(const std::string& entity, const json_t* object, Fault* fault);

// DocNumber is at most 21 characters (2050, element DocNumber).
bool check_lengths(const json_t* object, Fault* fault);

// Every reference at any depth to a customer, vendor, employee, item, account, class, department, term,
// payment method, tax code or tax rate names a record of the company that exists and is active; the
// service's "Object Not Found" (610) otherwise. The name of each reference that names a person or a name
// list record is set to that record's DisplayName or Name. Tax codes "TAX" and "NON" are the company's own.
bool resolve_references(const Company& company, json_t* object, Fault* fault);

// A sales line (DetailType SalesItemLineDetail) that gives UnitPrice and Qty has the Amount their product
// rounds to (6070 "Amount is not equal to UnitPrice * Qty" otherwise).
bool check_line_amounts(const json_t* object, Fault* fault);

}  // namespace qbo_emulator
