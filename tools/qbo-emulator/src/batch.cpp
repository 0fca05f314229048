// POST …/batch: up to 30 items, each a create, update (a void with optionsData "void"), delete or query,
// answered item by item.
#include <set>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/api_router.h"
#include "tools/qbo-emulator/src/entity_ops.h"
#include "tools/qbo-emulator/src/faults.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/query_exec.h"
#include "tools/qbo-emulator/src/text_util.h"
#include "tools/qbo-emulator/src/xml_request.h"

namespace qbo_emulator {

namespace {

// Runs a batch request in two stages. The request as a whole is checked first: it must parse, hold
// 1 to 30 items and carry usable bIds, and a failure there answers with a single fault before any
// item has run. The items then run in request order against the same company, queries through
// run_query and the rest through save_entity. From then on a fault fills only its own item's place
// in the response; what earlier items saved stays saved.
constexpr size_t kMaxBatchItems = 30;
constexpr size_t kMaxBidLength = 10;

std::string fault_item(const Fault& fault, const std::string& bid) {
  return "{\"Fault\":" + fault_object(fault) + ",\"bId\":" + quote_json(bid) + "}";
}

// A query item's answer, appended to `out`.
void append_query_item(EmulatorState& state, const Company& company, const json_t* query,
                       const std::string& bid, std::string* out) {
  // run_query writes straight into `out` and may fail after the opening text is already there.
  // Cutting back to this mark removes the unfinished item, so the fault takes its place in the
  // array.
  size_t mark = out->size();
  *out += "{\"QueryResponse\":";
  Fault fault;
  std::string text = json_is_string(query) ? json_string_value(query) : "";
  if (!run_query(company, text, state.clock.zone(), out, &fault)) {
    out->resize(mark);
    *out += fault_item(fault, bid);
    return;
  }
  *out += ",\"bId\":";
  *out += quote_json(bid);
  *out += '}';
}

// Works out the entity and the operation of one item, then leaves the change to save_entity. Each
// outcome, fault or saved entity, carries the item's bId, by which the client matches answers to
// items.
std::string run_item(EmulatorState& state, Company& company, const json_t* item) {
  std::string bid = string_member(item, "bId");
  static const std::set<std::string> kControl = {"bId", "operation", "optionsData"};
  const char* key;
  json_t* value;
  const EntityInfo* info = nullptr;
  const json_t* entity = nullptr;
  // The entity is the first key that is not a control key:
  // {"bId":"1","operation":"create","Customer":{…}} gives Customer and its object. The loop stops
  // there, so further keys are not looked at. The const_cast serves jansson's macro; the loop only
  // reads.
  json_object_foreach(const_cast<json_t*>(item), key, value) {
    if (kControl.count(key)) continue;
    info = find_entity(key);
    entity = value;
    if (!info) return fault_item(unsupported_operation_fault(std::string("on ") + key), bid);
    break;
  }
  if (!info) return fault_item(request_not_parsed_fault("the batch item names no entity"), bid);
  std::string operation = ToLowerAscii(string_member(item, "operation"));
  SaveOperation op;
  // An item without an operation leaves the choice between create and update to save_entity.
  if (operation.empty()) {
    op = SaveOperation::kCreateOrUpdate;
  } else if (operation == "create") {
    op = SaveOperation::kCreate;
  } else if (operation == "update") {
    // The documented way to void in a batch: an update whose optionsData is "void".
    op = ToLowerAscii(string_member(item, "optionsData")) == "void" ? SaveOperation::kVoid
                                                                    : SaveOperation::kUpdate;
  } else if (operation == "delete") {
    op = SaveOperation::kDelete;
  } else {
    // The fault quotes the operation as the client wrote it, not the lowercased copy.
    return fault_item(unsupported_operation_fault(string_member(item, "operation")), bid);
  }
  std::string text;
  Fault fault;
  if (!save_entity(company, *info, op, entity, state.clock, &text, &fault)) return fault_item(fault, bid);
  return "{\"" + std::string(info->name) + "\":" + text + ",\"bId\":" + quote_json(bid) + "}";
}

// Every item names a bId of at most 10 characters that no other item of the request names.
bool check_bids(const json_t* items, Fault* fault) {
  std::set<std::string> seen;
  size_t index;
  json_t* item;
  json_array_foreach(items, index, item) {
    std::string bid = string_member(item, "bId");
    if (bid.empty()) {
      *fault = required_param_fault("bId");
      return false;
    }
    if (bid.size() > kMaxBidLength) {
      *fault = string_length_fault("bId", 1, kMaxBidLength, bid.size());
      return false;
    }
    // insert reports false in `second` when the bId is already in the set, so the second of two
    // equal bIds is the one that fails.
    if (!seen.insert(bid).second) {
      *fault = business_validation_fault("The bId " + bid + " is given to more than one item of the batch.");
      return false;
    }
  }
  return true;
}

}  // namespace

ApiAnswer handle_batch(EmulatorState& state, Company& company, const std::string& body,
                       const std::string& content_type) {
  std::string time = state.clock.format(state.clock.now_ms(), true);
  std::string parse_error;
  JsonPtr request = read_request_body(body, content_type, &parse_error);
  if (!request) return fault_answer(request_not_parsed_fault(parse_error), time);
  const json_t* items = json_object_get(request.get(), "BatchItemRequest");
  // A missing, null or empty list gets the empty-batch fault; a value that is not an array, or one
  // of 31 items, gets the size fault below. A non-array is reported there as holding 0 items.
  if (!items || json_is_null(items) || (json_is_array(items) && json_array_size(items) == 0))
    return fault_answer(empty_batch_fault(), time);
  if (!json_is_array(items) || json_array_size(items) > kMaxBatchItems) {
    Fault fault{"Batch Request Size is invalid",
                "Batch request must hold between 1 and " + std::to_string(kMaxBatchItems) +
                    " BatchItemRequest items; it holds " +
                    std::to_string(json_is_array(items) ? json_array_size(items) : 0) + ".",
                "2010", "", false};
    return fault_answer(fault, time);
  }
  Fault bid_fault;
  // All bIds are checked before the first item runs, so a duplicate in the last item cannot leave
  // a half-applied batch.
  if (!check_bids(items, &bid_fault)) return fault_answer(bid_fault, time);
  std::string out = "{\"BatchItemResponse\":[";
  size_t index;
  json_t* item;
  json_array_foreach(items, index, item) {
    if (index) out += ',';
    if (!json_is_object(item)) {
      out += fault_item(request_not_parsed_fault("a batch item is not an object"), "");
    } else if (const json_t* query = json_object_get(item, "Query")) {
      append_query_item(state, company, query, string_member(item, "bId"), &out);
    } else {
      out += run_item(state, company, item);
    }
  }
  out += "],\"time\":" + quote_json(time) + "}";
  ApiAnswer answer;
  answer.body = std::move(out);
  return answer;
}

}  // namespace qbo_emulator
