/*
 * Turns a decoded request body into a change of one stored record, or into a fault. The body is
 * first copied and normalized, then goes to create, update or remove; a void is an update with a
 * flag set. Each of them runs its checks before it writes, so a refused request leaves the company
 * as it was. Writes go through Company::put or mark_deleted, which can free the previous JSON
 * tree, so whatever is needed from the old entity is taken beforehand. Invoice and Payment writes
 * end with a settling step that brings the linked balances into line.
 */
#include "tools/qbo-emulator/src/entity_ops.h"

#include <climits>
#include <cstdlib>
#include <set>

#include "tools/qbo-emulator/src/entity_defaults.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/ledger.h"

namespace qbo_emulator {

namespace {

// Decides whether a write must be followed by settle, and so whether the old entity has to be
// copied before it is overwritten.
bool moves_money(const EntityInfo& info) {
  const std::string entity = info.name;
  return entity == "Invoice" || entity == "Payment";
}

// Keeps payments' balances and links and the customers' balances in step with a write of an invoice or a
// payment: `before` is the stored entity (null for a new one), `after` what is stored now (null once
// deleted).
void settle(Company& company, const EntityInfo& info, const std::string& id, const json_t* before,
            const json_t* after, const Clock& clock) {
  // Both versions count: when an update moves an invoice from customer 1 to customer 2, both
  // balances have to be recomputed.
  std::set<std::string> customers;
  if (before) customers.insert(customer_of(before));
  if (after) customers.insert(customer_of(after));
  // Has to precede the refresh, because it is handed the same set by pointer and the refresh reads
  // that set afterwards.
  if (std::string(info.name) == "Payment") apply_payment(company, id, before, after, clock, &customers);
  refresh_customer_balances(company, customers);
}

// Writes the members the service manages. Id and SyncToken are stored as JSON strings, and
// MetaData is replaced as a whole, so nothing a client sent inside it survives.
void stamp(json_t* object, long long id, long long sync_token, const std::string& created,
           const std::string& now) {
  json_object_set_new(object, "Id", json_string(std::to_string(id).c_str()));
  json_object_set_new(object, "SyncToken", json_string(std::to_string(sync_token).c_str()));
  json_object_set_new(object, "MetaData",
                      json_pack("{s:s,s:s}", "CreateTime", created.c_str(), "LastUpdatedTime", now.c_str()));
}

// The stored record that an update, delete or void names, checked against its SyncToken (when the body
// carries none and `sync_token_optional`, the record is taken as it stands).
const Record* locate_for_change(const Company& company, const EntityInfo& info, const json_t* body,
                                Fault* fault, bool sync_token_optional = false) {
  long long id;
  std::string id_text = string_member(body, "Id");
  if (id_text.empty()) {
    *fault = required_param_fault("Id");
    return nullptr;
  }
  if (!parse_entity_id(id_text, &id)) {
    *fault = invalid_id_fault(id_text);
    return nullptr;
  }
  // find hides deleted records, so changing a deleted entity gives the same fault as an Id that
  // was never used.
  const Record* record = company.find(info.name, id);
  if (!record) {
    *fault = object_not_found_fault();
    return nullptr;
  }
  // Tokens are compared as text, so "01" does not match "1". The optional case only excuses an
  // absent token: a body that does carry one must still match.
  if (!(sync_token_optional && !json_object_get(body, "SyncToken")) &&
      string_member(body, "SyncToken") != string_member(record->object.get(), "SyncToken")) {
    *fault = stale_object_fault();
    return nullptr;
  }
  return record;
}

// A missing or non-numeric token counts as 0 and is followed by 1; "4" is followed by 5. At the
// largest value the token stays put, since adding 1 would overflow.
long long next_sync_token(const json_t* object) {
  long long token = std::atoll(string_member(object, "SyncToken").c_str());
  return token < LLONG_MAX ? token + 1 : token;
}

// Reads an integer or real member as a double; a missing member or one of another type gives 0.
double number_member(const json_t* object, const char* key) {
  const json_t* v = json_object_get(object, key);
  return json_is_number(v) ? json_number_value(v) : 0.0;
}

// An invoice keeps the payments linked to it whatever an update sends: the service makes those links.
void keep_payment_links(const json_t* stored, json_t* object) {
  // Rebuilds the list from two sources: the links that are not payments come from the update, the
  // payment links from the stored invoice. If Payment 9 is stored and the update sends Estimate 4
  // and Payment 7, the result is Estimate 4 and Payment 9.
  JsonPtr links(json_array());
  size_t index;
  json_t* link;
  json_array_foreach(json_object_get(object, "LinkedTxn"), index, link) {
    if (string_member(link, "TxnType") != "Payment") json_array_append(links.get(), link);
  }
  json_array_foreach(json_object_get(stored, "LinkedTxn"), index, link) {
    if (string_member(link, "TxnType") == "Payment") json_array_append(links.get(), link);
  }
  // With no links on either side the member is not added, since an extra empty array would make an
  // unchanged invoice differ from the stored one in update's comparison.
  if (json_array_size(links.get()) || json_object_get(object, "LinkedTxn"))
    json_object_set(object, "LinkedTxn", links.get());
}

// Turns an entity into its voided form in place. Each line gets an Amount of 0 even if it had
// none, while the totals below are zeroed only where they exist. Any earlier PrivateNote is
// overwritten.
void zero_amounts(json_t* object) {
  size_t index;
  json_t* line;
  json_array_foreach(json_object_get(object, "Line"), index, line)
      json_object_set_new(line, "Amount", json_integer(0));
  for (const char* amount : {"TotalAmt", "Balance", "UnappliedAmt", "HomeTotalAmt"}) {
    if (json_object_get(object, amount)) json_object_set_new(object, amount, json_integer(0));
  }
  if (json_t* tax = json_object_get(object, "TxnTaxDetail"))
    json_object_set_new(tax, "TotalTax", json_integer(0));
  json_object_set_new(object, "PrivateNote", json_string("Voided"));
}

// Stores a new entity. The Id is allocated only after the last check has passed, so a refused
// create uses up no Id.
bool create(Company& company, const EntityInfo& info, const json_t* body, const Clock& clock,
            std::string* out, Fault* fault) {
  if (!info.creatable) {
    *fault = unsupported_operation_fault("Create");
    return false;
  }
  JsonPtr object = deep_copy(body);
  // Members the service manages are dropped from the body, so a create that carries an Id still
  // makes a new record under a fresh one.
  for (const char* managed : {"Id", "SyncToken", "MetaData", "status"})
    json_object_del(object.get(), managed);
  int64_t now = clock.now_ms();
  if (!complete_entity(company, info, object.get(), clock, now, true, fault)) return false;
  // 0 stands for "no record of its own yet"; stored Ids start at 1, so it matches none of them.
  if (name_taken(company, info, object.get(), 0)) {
    *fault = duplicate_name_fault();
    return false;
  }
  long long id = company.allocate_id();
  std::string time = clock.format(now);
  stamp(object.get(), id, 0, time, time);
  const Record& stored = company.put(info.name, id, std::move(object), now);
  // The answer text is looked up after settling, not taken from the put above, so that it includes
  // anything settling changed on this entity.
  if (moves_money(info)) settle(company, info, std::to_string(id), nullptr, stored.object.get(), clock);
  *out = company.find(info.name, id)->text;
  return true;
}

// Handles full updates, sparse updates and voids. The order matters: the new object is built,
// completed and checked first, then compared with the stored one, and only then stamped, because a
// new SyncToken or time would make every update look like a change.
bool update(Company& company, const EntityInfo& info, const json_t* body, bool void_it, const Clock& clock,
            std::string* out, Fault* fault) {
  const Record* record = locate_for_change(company, info, body, fault);
  if (!record) return false;
  const json_t* stored = record->object.get();
  JsonPtr object;
  // Sparse updates and voids start from the stored entity and overlay the members sent. The
  // overlay works on top-level members only: a nested object or array in the body replaces the
  // stored one entirely. A void can therefore send just Id and SyncToken.
  if (json_is_true(json_object_get(body, "sparse")) || void_it) {
    object = deep_copy(stored);
    const char* key;
    json_t* value;
    json_object_foreach(const_cast<json_t*>(body), key, value) json_object_set(object.get(), key, value);
  } else {
    // A full update starts from the body alone, so stored members it leaves out are not carried
    // over here.
    object = deep_copy(body);
  }
  if (std::string(info.name) == "Invoice") keep_payment_links(stored, object.get());
  if (void_it) zero_amounts(object.get());
  int64_t now = clock.now_ms();
  // A void skips completion and the name check, so the zeroed amounts are stored as they are.
  if (!void_it && !complete_entity(company, info, object.get(), clock, now, false, fault)) return false;
  // The record's own Id is passed so that keeping its name does not count as a duplicate.
  if (!void_it && name_taken(company, info, object.get(), record->id)) {
    *fault = duplicate_name_fault();
    return false;
  }
  // New lines move the balance with the total; what was paid against the old total stays paid.
  if (!void_it && json_object_get(body, "Line") && json_object_get(stored, "Balance") &&
      json_object_get(stored, "TotalAmt")) {
    // With a stored TotalAmt of 100 and Balance of 40, 60 has been paid; if the new lines total
    // 150, the Balance becomes 90. An update without Line skips this step.
    double paid = number_member(stored, "TotalAmt") - number_member(stored, "Balance");
    json_object_set_new(object.get(), "Balance", money(number_member(object.get(), "TotalAmt") - paid));
  }
  // An update that changes nothing is answered with the stored entity: no new SyncToken, no new time.
  if (!void_it && json_equal(object.get(), const_cast<json_t*>(stored))) {
    *out = record->text;
    return true;
  }
  // The creation time comes from the stored entity, whatever MetaData the body holds.
  std::string created = string_member(json_object_get(stored, "MetaData"), "CreateTime");
  long long id = record->id;
  stamp(object.get(), id, next_sync_token(stored), created, clock.format(now));
  // put overwrites the same Record and frees the tree that `stored` points into, so settling needs
  // its own copy, and `stored` must not be used after the put.
  JsonPtr before = moves_money(info) ? deep_copy(stored) : nullptr;
  const Record& changed = company.put(info.name, id, std::move(object), now);
  if (before) settle(company, info, std::to_string(id), before.get(), changed.object.get(), clock);
  *out = company.find(info.name, id)->text;
  return true;
}

// Deletes a record by marking it. The Id and the old entity are taken first, because mark_deleted
// releases the record's object.
bool remove(Company& company, const EntityInfo& info, const json_t* body, const Clock& clock,
            std::string* out, Fault* fault) {
  if (!info.deletable) {
    *fault = unsupported_operation_fault("Delete");
    return false;
  }
  // The service deletes an Attachable named by its Id alone.
  const bool is_attachable = std::string(info.name) == "Attachable";
  const Record* record = locate_for_change(company, info, body, fault, is_attachable);
  if (!record) return false;
  long long id = record->id;
  JsonPtr before = moves_money(info) ? deep_copy(record->object.get()) : nullptr;
  company.mark_deleted(info.name, id, clock.now_ms());
  // A null `after` tells settle that the entity is gone, so only the old customer is collected
  // here.
  if (before) settle(company, info, std::to_string(id), before.get(), nullptr, clock);
  // Attachment bytes are kept apart from the records, keyed by the Id as text, and have to be
  // dropped separately.
  if (is_attachable) company.files().erase(std::to_string(id));
  *out = "{\"domain\":\"QBO\",\"status\":\"Deleted\",\"Id\":\"" + std::to_string(id) + "\"}";
  return true;
}

}  // namespace

bool save_entity(Company& company, const EntityInfo& info, SaveOperation operation, const json_t* body,
                 const Clock& clock, std::string* entity_text, Fault* fault) {
  if (!json_is_object(body)) {
    *fault = request_not_parsed_fault("the request body is not a JSON object");
    return false;
  }
  // The service reads the body into its schema class first, so what its deserializer refuses fails every
  // operation before anything else is looked at.
  JsonPtr normalized = deep_copy(body);
  if (!deserialize_entity(info.name, normalized.get(), fault)) return false;
  const json_t* b = normalized.get();
  switch (operation) {
    // The presence of an Id member alone chooses update; an explicit kCreate ignores it and create
    // drops it.
    case SaveOperation::kCreateOrUpdate:
      return json_object_get(b, "Id") ? update(company, info, b, false, clock, entity_text, fault)
                                      : create(company, info, b, clock, entity_text, fault);
    case SaveOperation::kCreate:
      return create(company, info, b, clock, entity_text, fault);
    case SaveOperation::kUpdate:
      return update(company, info, b, false, clock, entity_text, fault);
    case SaveOperation::kDelete:
      return remove(company, info, b, clock, entity_text, fault);
    case SaveOperation::kVoid:
      // Either catalog flag allows a void, and both lead to the same update call with `void_it`
      // set.
      if (!info.void_operation && !info.void_by_update) {
        *fault = unsupported_operation_fault("Void");
        return false;
      }
      return update(company, info, b, true, clock, entity_text, fault);
  }
  return false;
}

// Answers with the text that put prepared, so nothing is serialized on a read. A deleted entity
// counts as not found.
bool read_entity(const Company& company, const EntityInfo& info, const std::string& id_text,
                 std::string* entity_text, Fault* fault) {
  long long id;
  if (!parse_entity_id(id_text, &id)) {
    *fault = invalid_id_fault(id_text);
    return false;
  }
  const Record* record = company.find(info.name, id);
  if (!record) {
    *fault = object_not_found_fault();
    return false;
  }
  *entity_text = record->text;
  return true;
}

// Works on a copy and stores it through put, since a stored object is not edited in place. The
// SyncToken stays the same, and no settling is needed because no amount changes.
bool send_invoice(Company& company, const std::string& id_text, const std::string& send_to,
                  const Clock& clock, std::string* entity_text, Fault* fault) {
  long long id;
  if (!parse_entity_id(id_text, &id)) {
    *fault = invalid_id_fault(id_text);
    return false;
  }
  const Record* record = company.find("Invoice", id);
  if (!record) {
    *fault = object_not_found_fault();
    return false;
  }
  JsonPtr object = deep_copy(record->object.get());
  // An explicit `send_to` wins over the invoice's own address, and the address used is then
  // written back as BillEmail.
  std::string address =
      send_to.empty() ? string_member(json_object_get(object.get(), "BillEmail"), "Address") : send_to;
  if (address.empty() || address.find('@') == std::string::npos) {
    *fault = business_validation_fault("Email Address is missing or invalid. Supply a valid email address.");
    return false;
  }
  int64_t now = clock.now_ms();
  json_object_set_new(object.get(), "EmailStatus", json_string("EmailSent"));
  // The whole BillEmail object is replaced, so it holds Address and nothing else afterwards.
  json_object_set_new(object.get(), "BillEmail", json_pack("{s:s}", "Address", address.c_str()));
  json_object_set_new(
      object.get(), "DeliveryInfo",
      json_pack("{s:s,s:s}", "DeliveryType", "Email", "DeliveryTime", clock.format(now).c_str()));
  // Only the update time changes inside MetaData; CreateTime stays.
  if (json_t* meta = json_object_get(object.get(), "MetaData"))
    json_object_set_new(meta, "LastUpdatedTime", json_string(clock.format(now).c_str()));
  *entity_text = company.put("Invoice", id, std::move(object), now).text;
  return true;
}

}  // namespace qbo_emulator
