// GET …/cdc?entities=A,B&changedSince=T: what changed since T, one QueryResponse per entity.
#include "tools/qbo-emulator/src/api_router.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {
// Lists, for each requested entity, the records updated at or after changedSince. Both parameters
// are checked first, then the names are taken one by one and each table is scanned into one
// growing text. An unknown name turns the whole answer into a fault and drops what was built so
// far.
constexpr int64_t kMaxLookBackMs = 30LL * 86400000;
constexpr size_t kMaxRowsPerEntity = 1000;
}  // namespace

ApiAnswer handle_cdc(EmulatorState& state, Company& company, const httplib::Request& req) {
  int64_t now = state.clock.now_ms();
  std::string time = state.clock.format(now, true);
  std::string entities = req.get_param_value("entities");
  std::string since_text = req.get_param_value("changedSince");
  if (entities.empty()) return fault_answer(required_param_fault("entities"), time);
  if (since_text.empty()) return fault_answer(required_param_fault("changedSince"), time);
  int64_t since;
  if (!parse_iso_time(since_text, state.clock.zone(), &since)) {
    Fault fault{"Invalid Date", "changedSince is not a valid date or time: " + since_text, "2040",
                "changedSince", true};
    return fault_answer(fault, time);
  }
  // Exactly 30 days back still passes; one millisecond more is refused. A time in the future gives
  // a negative difference and passes too.
  if (now - since > kMaxLookBackMs) {
    Fault fault{"Invalid Request", "changedSince cannot be more than 30 days in the past: " + since_text,
                "4000", "changedSince", true};
    return fault_answer(fault, time);
  }
  std::string out = "{\"CDCResponse\":[{\"QueryResponse\":[";
  size_t start = 0;
  bool first_entity = true;
  // The last name sets `start` to size + 1, which ends the loop: for "A,B" it goes 0, 2, 4. Empty
  // names, as after a trailing comma, are skipped.
  while (start <= entities.size()) {
    size_t comma = entities.find(',', start);
    std::string name = entities.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? entities.size() + 1 : comma + 1;
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) continue;
    const EntityInfo* info = find_entity(name);
    if (!info) return fault_answer(query_validation_fault("invalid context declaration: " + name), time);
    if (!first_entity) out += ',';
    first_entity = false;
    size_t mark = out.size();
    out += "{\"" + std::string(info->name) + "\":[";
    size_t count = 0;
    if (const auto* table = company.table(info->name)) {
      for (const auto& entry : *table) {
        const Record& record = entry.second;
        // A record updated exactly at `since` is included. Past 1000 rows the rest of the table is
        // left out, in table order.
        if (record.updated_ms < since || count >= kMaxRowsPerEntity) continue;
        if (count++) out += ',';
        // A deleted record is reported as a short stub with its Id and time, so that clients learn
        // of the deletion.
        if (record.deleted) {
          out += "{\"domain\":\"QBO\",\"status\":\"Deleted\",\"Id\":\"" + std::to_string(record.id) +
                 "\",\"MetaData\":{\"LastUpdatedTime\":" + quote_json(state.clock.format(record.updated_ms)) +
                 "}}";
        } else {
          out += record.text;
        }
      }
    }
    // An entity without changes keeps its place as {}, so the responses still line up with the
    // requested names.
    if (count == 0) {
      out.resize(mark);
      out += "{}";
    } else {
      out += "],\"startPosition\":1,\"maxResults\":" + std::to_string(count) + "}";
    }
  }
  out += "]}],\"time\":" + quote_json(time) + "}";
  ApiAnswer answer;
  answer.body = std::move(out);
  return answer;
}

}  // namespace qbo_emulator
