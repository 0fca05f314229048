// Runs a query against one company's entities.
#pragma once

#include <string>

#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// Parses and runs `text`. On success appends to `*query_response` the value of "QueryResponse": a page
// ({"Customer":[…],"startPosition":S,"maxResults":n}), a count ({"totalCount":N}) or {} for no rows.
// On failure returns false with the QueryParserError or QueryValidationError fault (query_check.h).
// The rows a query chooses are kept in the company's query cache while the entity's records are unchanged,
// so the next page of the same query (another STARTPOSITION, MAXRESULTS or field list) is cut from them;
// `zone` must be the one every query of the company runs in. REQUIRES: the lock the company is used under.
bool run_query(const Company& company, const std::string& text, const Zone& zone, std::string* query_response,
               Fault* fault);

}  // namespace qbo_emulator
