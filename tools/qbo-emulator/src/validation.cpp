/*
 * Checks a JSON entity body against business rules and reports the first violation through a
 * Fault. Each public check can run on its own and returns false once it has filled the fault.
 * Three of them just read the body; reference resolution also looks up the company's records and
 * writes their names into the body, so it changes what a later step sees. Its walk recurses
 * through arrays and objects until it meets a known reference member.
 */
#include "tools/qbo-emulator/src/validation.h"

#include <cmath>
#include <cstring>
#include <map>

#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/deserializer.h"
#include "tools/qbo-emulator/src/faults.h"
#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kDocNumberLength = 21;

// The entity a reference member names, or null when the emulator does not check it.
const char* referenced_entity(const std::string& member) {
  // Several members share a target, such as the many account references. A member absent here is
  // treated by resolve_in as an ordinary value and searched for references inside.
  static const std::map<std::string, const char*> kTargets = {
      {"CustomerRef", "Customer"},
      {"VendorRef", "Vendor"},
      {"EmployeeRef", "Employee"},
      {"ItemRef", "Item"},
      {"ClassRef", "Class"},
      {"DepartmentRef", "Department"},
      {"SalesTermRef", "Term"},
      {"TermRef", "Term"},
      {"PaymentMethodRef", "PaymentMethod"},
      {"AccountRef", "Account"},
      {"IncomeAccountRef", "Account"},
      {"ExpenseAccountRef", "Account"},
      {"AssetAccountRef", "Account"},
      {"COGSAccountRef", "Account"},
      {"DepositToAccountRef", "Account"},
      {"APAccountRef", "Account"},
      {"ARAccountRef", "Account"},
      {"DiscountAccountRef", "Account"},
      {"ItemAccountRef", "Account"},
      {"FromAccountRef", "Account"},
      {"ToAccountRef", "Account"},
      {"BankAccountRef", "Account"},
      {"CCAccountRef", "Account"},
      {"TaxRateRef", "TaxRate"},
      {"TaxCodeRef", "TaxCode"},
      {"DefaultTaxCodeRef", "TaxCode"},
      {"SalesTaxCodeRef", "TaxCode"},
      {"PurchaseTaxCodeRef", "TaxCode"},
      {"TxnTaxCodeRef", "TaxCode"},
  };
  auto it = kTargets.find(member);
  return it == kTargets.end() ? nullptr : it->second;
}

bool is_person(const char* entity) {
  return !std::strcmp(entity, "Customer") || !std::strcmp(entity, "Vendor") ||
         !std::strcmp(entity, "Employee");
}

// Checks one reference; false with the fault when it names nothing live.
bool resolve_one(const Company& company, const char* entity, json_t* ref, Fault* fault) {
  std::string value = string_member(ref, "value");
  // These two values pass without a lookup and without a name being written.
  if (!std::strcmp(entity, "TaxCode") && (value == "TAX" || value == "NON")) return true;
  long long id;
  const Record* target = parse_entity_id(value, &id) ? company.find(entity, id) : nullptr;
  // Only an explicit false makes a record inactive; one with no Active member counts as active.
  if (!target || json_is_false(json_object_get(target->object.get(), "Active"))) {
    *fault = object_not_found_fault();
    return false;
  }
  // The service writes the names of people and name-list records into references, never of tax codes.
  if (!std::strcmp(entity, "TaxCode") || !std::strcmp(entity, "TaxRate")) return true;
  const json_t* name = json_object_get(target->object.get(), is_person(entity) ? "DisplayName" : "Name");
  // json_object_set takes its own reference, so the body and the stored record share one string
  // value. A name already in the body is overwritten; it stays as sent when the record has no
  // string name.
  if (json_is_string(name)) json_object_set(ref, "name", const_cast<json_t*>(name));
  return true;
}

bool resolve_in(const Company& company, json_t* value, int depth, Fault* fault) {
  if (depth > kMaxDepth) return true;
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    json_array_foreach(value, index, item) {
      if (!resolve_in(company, item, depth + 1, fault)) return false;
    }
    return true;
  }
  if (!json_is_object(value)) return true;
  const char* key;
  json_t* member;
  json_object_foreach(value, key, member) {
    // A listed name counts as a reference only when its value is an object, and a resolved
    // reference is not searched any further.
    const char* entity = referenced_entity(key);
    if (entity && json_is_object(member)) {
      if (!resolve_one(company, entity, member, fault)) return false;
    } else if (!resolve_in(company, member, depth + 1, fault)) {
      return false;
    }
  }
  return true;
}

size_t utf8_length(const std::string& text) {
  size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is the two bytes 0xC3
  // 0xA9 and counts as one.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

double number_of(const json_t* object, const char* key) {
  const json_t* v = json_object_get(object, key);
  return json_is_number(v) ? json_number_value(v) : 0.0;
}

}  // namespace

bool check_line_kinds(const std::string& entity, const json_t* object, Fault* fault) {
  if (entity == "Payment" || entity == "BillPayment") return true;
  size_t index;
  json_t* line;
  // A body without a Line array passes, because jansson reports size 0 for a null or non-array
  // value.
  json_array_foreach(json_object_get(object, "Line"), index, line) {
    if (json_is_object(line) && string_member(line, "DetailType").empty()) {
      *fault = required_param_fault("Line.DetailType");
      return false;
    }
  }
  return true;
}

bool check_lengths(const json_t* object, Fault* fault) {
  size_t length = utf8_length(string_member(object, "DocNumber"));
  if (length > kDocNumberLength) {
    *fault = string_length_fault("DocNumber", 0, kDocNumberLength, length);
    return false;
  }
  return true;
}

// On failure, the references resolved earlier in the walk keep the names written into them.
bool resolve_references(const Company& company, json_t* object, Fault* fault) {
  return resolve_in(company, object, 0, fault);
}

bool check_line_amounts(const json_t* object, Fault* fault) {
  size_t index;
  json_t* line;
  json_array_foreach(json_object_get(object, "Line"), index, line) {
    if (string_member(line, "DetailType") != "SalesItemLineDetail") continue;
    const json_t* detail = json_object_get(line, "SalesItemLineDetail");
    const json_t* amount = json_object_get(line, "Amount");
    if (!json_is_number(amount) || !json_is_number(json_object_get(detail, "UnitPrice")) ||
        !json_is_number(json_object_get(detail, "Qty")))
      continue;
    // Rounded to cents: 0.333 * 10 gives 3.33, so an Amount of 3.34 is refused.
    double product = std::round(number_of(detail, "UnitPrice") * number_of(detail, "Qty") * 100.0) / 100.0;
    // Half a cent of tolerance absorbs binary floating-point error, while a difference of a whole
    // cent is still caught.
    if (std::fabs(json_number_value(amount) - product) >= 0.005) {
      *fault = business_validation_fault("Amount is not equal to UnitPrice * Qty. Supplied value:" +
                                         money_text(amount));
      // Set after the call because the assignment above replaces the whole fault.
      fault->code = "6070";
      return false;
    }
  }
  return true;
}

}  // namespace qbo_emulator
