#include "tools/qbo-emulator/src/entity_ops.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/known_members.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

constexpr int64_t kDayMs = 86400000;

bool is_sales_form(const std::string& name) {
  return name == "Invoice" || name == "Estimate" || name == "SalesReceipt" || name == "CreditMemo" ||
         name == "RefundReceipt";
}

bool needs_customer(const std::string& name) {
  return is_sales_form(name) || name == "Payment";
}

bool needs_vendor(const std::string& name) {
  return name == "Bill" || name == "BillPayment" || name == "PurchaseOrder" || name == "VendorCredit";
}

bool needs_lines(const std::string& name) {
  return is_sales_form(name) || name == "Bill" || name == "PurchaseOrder" || name == "VendorCredit" ||
         name == "Purchase" || name == "JournalEntry" || name == "Deposit";
}

bool is_person(const std::string& name) {
  return name == "Customer" || name == "Vendor" || name == "Employee";
}

void set_default(json_t* object, const char* key, json_t* value) {
  if (!json_object_get(object, key)) {
    json_object_set_new(object, key, value);
  } else {
    json_decref(value);
  }
}

JsonPtr currency_usd() {
  return JsonPtr(json_pack("{s:s,s:s}", "value", "USD", "name", "United States Dollar"));
}

double number_member(const json_t* object, const char* key) {
  const json_t* v = json_object_get(object, key);
  return json_is_number(v) ? json_number_value(v) : 0.0;
}

json_t* money(double value) {
  double rounded = std::round(value * 100.0) / 100.0;
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15)
    return json_integer(static_cast<json_int_t>(rounded));
  return json_real(rounded);
}

// Fills the name of a reference ({"value":…}) from the entity it points to; false when that entity is gone.
bool resolve_reference(const Company& company, json_t* ref, const char* entity, const char* name_member) {
  long long id;
  if (!json_is_object(ref) || !parse_entity_id(string_member(ref, "value"), &id)) return false;
  const Record* target = company.find(entity, id);
  if (!target) return false;
  const json_t* name = json_object_get(target->object.get(), name_member);
  if (json_is_string(name)) json_object_set(ref, "name", const_cast<json_t*>(name));
  return true;
}

// Line ids, line numbers, the subtotal line and the totals of a transaction.
void compute_lines(const std::string& entity, json_t* object) {
  json_t* lines = json_object_get(object, "Line");
  if (!json_is_array(lines)) return;
  JsonPtr kept(json_array());
  double total = 0;
  int number = 0;
  size_t index;
  json_t* line;
  json_array_foreach(lines, index, line) {
    if (!json_is_object(line)) continue;
    if (string_member(line, "DetailType") == "SubTotalLineDetail") continue;
    ++number;
    if (string_member(line, "Id").empty())
      json_object_set_new(line, "Id", json_string(std::to_string(number).c_str()));
    if (!json_object_get(line, "LineNum")) json_object_set_new(line, "LineNum", json_integer(number));
    const json_t* detail = json_object_get(line, "SalesItemLineDetail");
    if (!json_object_get(line, "Amount") && json_is_object(detail))
      json_object_set_new(line, "Amount",
                          money(number_member(detail, "UnitPrice") * number_member(detail, "Qty")));
    if (string_member(line, "DetailType") != "DiscountLineDetail") total += number_member(line, "Amount");
    if (is_sales_form(entity) && json_is_object(detail) && !json_object_get(detail, "TaxCodeRef"))
      json_object_set_new(const_cast<json_t*>(detail), "TaxCodeRef", json_pack("{s:s}", "value", "NON"));
    json_array_append(kept.get(), line);
  }
  if (is_sales_form(entity)) {
    json_array_append_new(kept.get(), json_pack("{s:o,s:s,s:{}}", "Amount", money(total), "DetailType",
                                                "SubTotalLineDetail", "SubTotalLineDetail"));
  }
  json_object_set(object, "Line", kept.get());
  if (entity != "JournalEntry") json_object_set_new(object, "TotalAmt", money(total));
}

// A new invoice is billed and shipped to the customer's addresses unless the request gives its own.
void copy_customer_addresses(const Company& company, json_t* object) {
  long long id;
  if (!parse_entity_id(string_member(json_object_get(object, "CustomerRef"), "value"), &id)) return;
  const Record* customer = company.find("Customer", id);
  if (!customer) return;
  const json_t* stored = customer->object.get();
  for (const char* member : {"BillAddr", "ShipAddr"}) {
    const json_t* address = json_object_get(stored, member);
    if (json_is_object(address)) set_default(object, member, json_deep_copy(address));
  }
}

std::string next_doc_number(const Company& company, const std::string& entity) {
  long long highest = 1000;
  if (const auto* table = company.table(entity)) {
    for (const auto& entry : *table) {
      if (entry.second.deleted) continue;
      long long n = std::atoll(string_member(entry.second.object.get(), "DocNumber").c_str());
      if (n > highest) highest = n;
    }
  }
  return std::to_string(highest + 1);
}

// Required members, derived members and the service's defaults. False with a fault for a missing or
// dangling required member.
bool complete_entity(const Company& company, const EntityInfo& info, json_t* object, const Clock& clock,
                     int64_t now, bool creating, Fault* fault) {
  const std::string entity = info.name;
  json_object_set_new(object, "domain", json_string("QBO"));
  json_object_set_new(object, "sparse", json_false());
  if (info.kind == EntityKind::kNameList) set_default(object, "Active", json_true());
  if (is_person(entity)) {
    if (string_member(object, "DisplayName").empty()) {
      std::string name;
      for (const char* part : {"Title", "GivenName", "MiddleName", "FamilyName", "Suffix"}) {
        std::string piece = string_member(object, part);
        if (!piece.empty()) name += (name.empty() ? "" : " ") + piece;
      }
      if (name.empty()) name = string_member(object, "CompanyName");
      if (name.empty()) {
        *fault = required_param_fault("DisplayName");
        return false;
      }
      json_object_set_new(object, "DisplayName", json_string(name.c_str()));
    }
    std::string display = string_member(object, "DisplayName");
    set_default(object, "PrintOnCheckName", json_string(display.c_str()));
    if (entity != "Employee") {
      set_default(object, "Balance", json_integer(0));
      json_t* currency = currency_usd().release();
      set_default(object, "CurrencyRef", currency);
    }
    if (entity == "Customer") {
      std::string qualified = display;
      json_t* parent = json_object_get(object, "ParentRef");
      if (parent) {
        long long parent_id;
        const Record* parent_record = parse_entity_id(string_member(parent, "value"), &parent_id)
                                          ? company.find("Customer", parent_id)
                                          : nullptr;
        if (!parent_record) {
          *fault = invalid_reference_fault("Customer", string_member(parent, "value"));
          return false;
        }
        qualified = string_member(parent_record->object.get(), "FullyQualifiedName") + ":" + display;
        json_object_set_new(object, "Job", json_true());
        set_default(object, "BillWithParent", json_false());
        json_object_set_new(
            object, "Level",
            json_integer(json_integer_value(json_object_get(parent_record->object.get(), "Level")) + 1));
      } else {
        json_object_set_new(object, "Job", json_false());
        set_default(object, "BillWithParent", json_false());
      }
      json_object_set_new(object, "FullyQualifiedName", json_string(qualified.c_str()));
      set_default(object, "Taxable", json_false());
      set_default(object, "BalanceWithJobs", json_integer(0));
      set_default(object, "PreferredDeliveryMethod", json_string("Print"));
    }
    if (entity == "Vendor") set_default(object, "Vendor1099", json_false());
  } else if (info.kind == EntityKind::kNameList) {
    std::string name = string_member(object, "Name");
    if (name.empty()) {
      *fault = required_param_fault("Name");
      return false;
    }
    if (entity == "Item" || entity == "Account" || entity == "Class" || entity == "Department")
      json_object_set_new(object, "FullyQualifiedName", json_string(name.c_str()));
    if (entity == "Item") set_default(object, "Type", json_string("Service"));
    if (entity == "Account") {
      set_default(object, "AccountType", json_string("Expense"));
      set_default(object, "CurrentBalance", json_integer(0));
      set_default(object, "SubAccount", json_false());
    }
  }
  if (info.kind == EntityKind::kTransaction) {
    if (needs_lines(entity) && (!json_is_array(json_object_get(object, "Line")) ||
                                json_array_size(json_object_get(object, "Line")) == 0)) {
      *fault = required_param_fault("Line");
      return false;
    }
    struct RefRule {
      bool needed;
      const char* member;
      const char* entity;
    } rules[] = {{needs_customer(entity), "CustomerRef", "Customer"},
                 {needs_vendor(entity), "VendorRef", "Vendor"}};
    for (const RefRule& rule : rules) {
      if (!rule.needed) continue;
      json_t* ref = json_object_get(object, rule.member);
      if (!ref) {
        *fault = required_param_fault(rule.member);
        return false;
      }
      if (!resolve_reference(company, ref, rule.entity, "DisplayName")) {
        *fault = invalid_reference_fault(rule.entity, string_member(ref, "value"));
        return false;
      }
    }
    if (entity == "Payment" || entity == "BillPayment") {
      if (!json_object_get(object, "TotalAmt")) {
        *fault = required_param_fault("TotalAmt");
        return false;
      }
    } else {
      compute_lines(entity, object);
    }
    set_default(object, "TxnDate", json_string(clock.format_date(now).c_str()));
    json_t* currency = currency_usd().release();
    set_default(object, "CurrencyRef", currency);
    if (is_sales_form(entity) || entity == "Bill") {
      set_default(object, "TxnTaxDetail", json_pack("{s:i}", "TotalTax", 0));
    }
    if (is_sales_form(entity) && entity != "RefundReceipt" && creating)
      set_default(object, "DocNumber", json_string(next_doc_number(company, entity).c_str()));
    if (entity == "Invoice" || entity == "Bill") {
      int64_t txn_ms = now;
      parse_iso_time(string_member(object, "TxnDate"), clock.zone(), &txn_ms);
      set_default(object, "DueDate", json_string(clock.format_date(txn_ms + 30 * kDayMs).c_str()));
      if (creating || !json_object_get(object, "Balance"))
        json_object_set_new(object, "Balance", money(number_member(object, "TotalAmt")));
    }
    if (entity == "Invoice" && creating) {
      set_default(object, "LinkedTxn", json_array());
      copy_customer_addresses(company, object);
    }
    if (entity == "Invoice") {
      for (const char* flag : {"AllowIPNPayment", "AllowOnlinePayment", "AllowOnlineCreditCardPayment",
                               "AllowOnlineACHPayment", "ApplyTaxAfterDiscount"})
        set_default(object, flag, json_false());
      set_default(object, "PrintStatus", json_string("NeedToPrint"));
      set_default(object, "EmailStatus", json_string("NotSet"));
    }
    if (entity == "Payment") set_default(object, "UnappliedAmt", money(number_member(object, "TotalAmt")));
  }
  return true;
}

bool name_taken(const Company& company, const EntityInfo& info, const json_t* object, long long own_id) {
  std::vector<std::string> scope;
  std::string member;
  if (is_person(info.name)) {
    scope = {"Customer", "Vendor", "Employee"};
    member = "DisplayName";
  } else if (info.kind == EntityKind::kNameList) {
    scope = {info.name};
    member = info.name == std::string("Customer") ? "DisplayName" : "Name";
  } else {
    return false;
  }
  std::string wanted = string_member(object, member.c_str());
  for (const std::string& entity : scope) {
    const auto* table = company.table(entity);
    if (!table) continue;
    for (const auto& entry : *table) {
      if (entry.second.deleted || (entity == info.name && entry.first == own_id)) continue;
      if (EqualsIgnoreAsciiCase(string_member(entry.second.object.get(), member.c_str()), wanted))
        return true;
    }
  }
  return false;
}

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
  const Record* record = company.find(info.name, id);
  if (!record) {
    *fault = object_not_found_fault();
    return nullptr;
  }
  if (!(sync_token_optional && !json_object_get(body, "SyncToken")) &&
      string_member(body, "SyncToken") != string_member(record->object.get(), "SyncToken")) {
    *fault = stale_object_fault();
    return nullptr;
  }
  return record;
}

long long next_sync_token(const json_t* object) {
  return std::atoll(string_member(object, "SyncToken").c_str()) + 1;
}

bool create(Company& company, const EntityInfo& info, const json_t* body, const Clock& clock,
            std::string* out, Fault* fault) {
  if (!info.creatable) {
    *fault = unsupported_operation_fault("Create");
    return false;
  }
  JsonPtr object = deep_copy(body);
  for (const char* managed : {"Id", "SyncToken", "MetaData", "status"})
    json_object_del(object.get(), managed);
  int64_t now = clock.now_ms();
  if (!complete_entity(company, info, object.get(), clock, now, true, fault)) return false;
  if (name_taken(company, info, object.get(), 0)) {
    *fault = duplicate_name_fault();
    return false;
  }
  long long id = company.allocate_id();
  std::string time = clock.format(now);
  stamp(object.get(), id, 0, time, time);
  *out = company.put(info.name, id, std::move(object), now).text;
  return true;
}

bool update(Company& company, const EntityInfo& info, const json_t* body, bool void_it, const Clock& clock,
            std::string* out, Fault* fault) {
  const Record* record = locate_for_change(company, info, body, fault);
  if (!record) return false;
  const json_t* stored = record->object.get();
  JsonPtr object;
  if (json_is_true(json_object_get(body, "sparse")) || void_it) {
    object = deep_copy(stored);
    const char* key;
    json_t* value;
    json_object_foreach(const_cast<json_t*>(body), key, value) json_object_set(object.get(), key, value);
  } else {
    object = deep_copy(body);
  }
  if (void_it) {
    json_t* lines = json_object_get(object.get(), "Line");
    size_t index;
    json_t* line;
    json_array_foreach(lines, index, line) json_object_set_new(line, "Amount", json_integer(0));
    for (const char* amount : {"TotalAmt", "Balance", "UnappliedAmt", "HomeTotalAmt"}) {
      if (json_object_get(object.get(), amount)) json_object_set_new(object.get(), amount, json_integer(0));
    }
    if (json_t* tax = json_object_get(object.get(), "TxnTaxDetail"))
      json_object_set_new(tax, "TotalTax", json_integer(0));
    json_object_set_new(object.get(), "PrivateNote", json_string("Voided"));
  }
  int64_t now = clock.now_ms();
  if (!void_it && !complete_entity(company, info, object.get(), clock, now, false, fault)) return false;
  if (!void_it && name_taken(company, info, object.get(), record->id)) {
    *fault = duplicate_name_fault();
    return false;
  }
  // New lines move the balance with the total; what was paid against the old total stays paid.
  if (!void_it && json_object_get(body, "Line") && json_object_get(stored, "Balance") &&
      json_object_get(stored, "TotalAmt")) {
    double paid = number_member(stored, "TotalAmt") - number_member(stored, "Balance");
    json_object_set_new(object.get(), "Balance", money(number_member(object.get(), "TotalAmt") - paid));
  }
  // An update that changes nothing is answered with the stored entity: no new SyncToken, no new time.
  if (!void_it && json_equal(object.get(), const_cast<json_t*>(stored))) {
    *out = record->text;
    return true;
  }
  std::string created = string_member(json_object_get(stored, "MetaData"), "CreateTime");
  long long id = record->id;
  stamp(object.get(), id, next_sync_token(stored), created, clock.format(now));
  *out = company.put(info.name, id, std::move(object), now).text;
  return true;
}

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
  company.mark_deleted(info.name, id, clock.now_ms());
  if (std::string(info.name) == "Attachable") company.files().erase(std::to_string(id));
  *out = "{\"domain\":\"QBO\",\"status\":\"Deleted\",\"Id\":\"" + std::to_string(id) + "\"}";
  return true;
}

}  // namespace

bool parse_entity_id(const std::string& text, long long* id) {
  // Up to 19 digits: the service issues Ids such as 5000000000000503624, past what a double holds exactly.
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0' || value <= 0) return false;
  *id = value;
  return true;
}

void normalize_member_types(json_t* value) {
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    json_array_foreach(value, index, item) normalize_member_types(item);
    return;
  }
  if (!json_is_object(value)) return;
  const char* key;
  json_t* member;
  json_object_foreach(value, key, member) {
    if (json_is_integer(member) && is_text_id_member(key)) {
      // The service reads these as their text: "Id":173 is "173".
      json_object_set_new(value, key, json_string(std::to_string(json_integer_value(member)).c_str()));
    } else if (json_is_string(member)) {
      std::string text(json_string_value(member), json_string_length(member));
      double number;
      if (is_numeric_member(key) && parse_number(text, &number)) {
        json_object_set_new(value, key,
                            number == std::floor(number) && std::fabs(number) < 1e15 &&
                                    text.find_first_of(".eE") == std::string::npos
                                ? json_integer(static_cast<json_int_t>(number))
                                : json_real(number));
      } else if (is_boolean_member(key) && (text == "true" || text == "false")) {
        json_object_set_new(value, key, json_boolean(text == "true"));
      }
    } else {
      normalize_member_types(member);
    }
  }
}

bool save_entity(Company& company, const EntityInfo& info, SaveOperation operation, const json_t* body,
                 const Clock& clock, std::string* entity_text, Fault* fault) {
  if (!json_is_object(body)) {
    *fault = request_not_parsed_fault("the request body is not a JSON object");
    return false;
  }
  // The service reads the body into its schema class first, so a member it does not know fails every
  // operation before anything else is looked at.
  std::string unknown = first_unknown_member(info.name, body);
  if (!unknown.empty()) {
    *fault = unknown_member_fault(info.name, unknown);
    return false;
  }
  JsonPtr normalized = deep_copy(body);
  normalize_member_types(normalized.get());
  const json_t* b = normalized.get();
  switch (operation) {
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
      if (!info.void_operation && !info.void_by_update) {
        *fault = unsupported_operation_fault("Void");
        return false;
      }
      return update(company, info, b, true, clock, entity_text, fault);
  }
  return false;
}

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
  std::string address =
      send_to.empty() ? string_member(json_object_get(object.get(), "BillEmail"), "Address") : send_to;
  if (address.empty() || address.find('@') == std::string::npos) {
    *fault = business_validation_fault("Email Address is missing or invalid. Supply a valid email address.");
    return false;
  }
  int64_t now = clock.now_ms();
  json_object_set_new(object.get(), "EmailStatus", json_string("EmailSent"));
  json_object_set_new(object.get(), "BillEmail", json_pack("{s:s}", "Address", address.c_str()));
  json_object_set_new(
      object.get(), "DeliveryInfo",
      json_pack("{s:s,s:s}", "DeliveryType", "Email", "DeliveryTime", clock.format(now).c_str()));
  if (json_t* meta = json_object_get(object.get(), "MetaData"))
    json_object_set_new(meta, "LastUpdatedTime", json_string(clock.format(now).c_str()));
  *entity_text = company.put("Invoice", id, std::move(object), now).text;
  return true;
}

}  // namespace qbo_emulator
