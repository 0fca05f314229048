// What the service's query validation refuses after a query has parsed: properties the entity does not have
// and date or time literals that are not dates or times.
#pragma once

#include <string>

#include "tools/qbo-emulator/src/faults.h"
#include "tools/qbo-emulator/src/query_language.h"

namespace qbo_emulator {

// Checks every SELECT field, WHERE path and ORDERBY path of `query` against the members of `entity` (its
// canonical name), names compared without regard to case and a dotted path through the nested class of each
// step ("MetaData.LastUpdatedTime"); and every literal compared with a date or time member (a name ending in
// "Date" or "Time", WorkWeekStartDate aside) other than by LIKE, which must be a date or time as the emulator
// reads them. False with the QueryValidationError fault (4001, "Invalid query") otherwise. An entity the
// schema tables do not cover is not checked.
bool check_query(const std::string& entity, const Query& query, Fault* fault);

}  // namespace qbo_emulator
