/*
 * Fills in what a request left out of an entity and checks what it must contain, changing the
 * object in place. complete_entity sets the members common to all entities, then branches by kind
 * to people, other name lists or transactions, and stops at the first fault. Most values go
 * through set_default, which respects what the request sent; derived members are written over it.
 * The company's records are only read, to find parents, addresses, tax codes and document numbers.
 * name_taken is a separate test for duplicate names.
 */
#include "tools/qbo-emulator/src/entity_defaults.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/deserializer.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/ledger.h"
#include "tools/qbo-emulator/src/validation.h"

namespace qbo_emulator {

namespace {

constexpr int64_t kDayMs = 86400000;

// These forms need both a customer and lines, and get a TxnTaxDetail when they have none. All but
// RefundReceipt are also numbered on creation.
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

// The transactions left out, Payment, BillPayment, TimeActivity and Transfer, may come without a
// Line.
bool needs_lines(const std::string& name) {
  return is_sales_form(name) || name == "Bill" || name == "PurchaseOrder" || name == "VendorCredit" ||
         name == "Purchase" || name == "JournalEntry" || name == "Deposit";
}

bool is_person(const std::string& name) {
  return name == "Customer" || name == "Vendor" || name == "Employee";
}

// Takes ownership of value in either case: the object keeps it, or it is released here. Callers
// build the value before the test, so its cost is paid even when the member exists. A member that
// is present as JSON null counts as present and is left alone.
void set_default(json_t* object, const char* key, json_t* value) {
  if (!json_object_get(object, key)) {
    json_object_set_new(object, key, value);
  } else {
    json_decref(value);
  }
}

json_t* currency_usd() {
  return json_pack("{s:s,s:s}", "value", "USD", "name", "United States Dollar");
}

double number_member(const json_t* object, const char* key) {
  const json_t* v = json_object_get(object, key);
  // A missing member, or one that is not a number, counts as zero.
  return json_is_number(v) ? json_number_value(v) : 0.0;
}

// A new invoice is billed and shipped to the customer's addresses unless the request gives its own.
void copy_customer_addresses(const Company& company, json_t* object) {
  long long id;
  if (!parse_entity_id(customer_of(object), &id)) return;
  const Record* customer = company.find("Customer", id);
  if (!customer) return;
  for (const char* member : {"BillAddr", "ShipAddr"}) {
    const json_t* address = json_object_get(customer->object.get(), member);
    // A deep copy, so that a later change to the invoice's address does not reach into the
    // customer's record.
    if (json_is_object(address)) set_default(object, member, json_deep_copy(address));
  }
}

// One more than the highest number among the entity's DocNumbers (at least 1001). A DocNumber that is no
// number, or too long to be counted on from (up to 21 characters are allowed), is passed over.
std::string next_doc_number(const Company& company, const std::string& entity) {
  long long highest = 1000;
  if (const auto* table = company.table(entity)) {
    for (const auto& entry : *table) {
      // Deleted records do not count, so the number of a deleted document can be given out again
      // if it was the highest.
      if (entry.second.deleted) continue;
      std::string doc = string_member(entry.second.object.get(), "DocNumber");
      // Eighteen digits always fit a long long, with room to add one. With "1037" and "INV-9" on
      // record, the second is skipped and the next number is 1038.
      if (doc.empty() || doc.size() > 18 || doc.find_first_not_of("0123456789") != std::string::npos)
        continue;
      long long n = std::atoll(doc.c_str());
      if (n > highest) highest = n;
    }
  }
  return std::to_string(highest + 1);
}

bool complete_person(const Company& company, const std::string& entity, json_t* object, bool creating,
                     Fault* fault) {
  if (string_member(object, "DisplayName").empty()) {
    std::string name;
    // Joins the parts that are present with single spaces, so GivenName "Ann" and FamilyName "Lee"
    // give "Ann Lee". CompanyName is used only when all five are empty, and with no name at all
    // the request is refused.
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
    set_default(object, "CurrencyRef", currency_usd());
  }
  if (entity == "Vendor") set_default(object, "Vendor1099", json_false());
  if (entity != "Customer") return true;
  std::string qualified = display;
  if (json_t* parent = json_object_get(object, "ParentRef")) {
    long long parent_id;
    // The lookup runs only after a successful parse, because parent_id has no value otherwise. An
    // unreadable parent Id and an unknown one end in the same fault.
    const Record* parent_record = parse_entity_id(string_member(parent, "value"), &parent_id)
                                      ? company.find("Customer", parent_id)
                                      : nullptr;
    if (!parent_record) {
      *fault = object_not_found_fault();
      return false;
    }
    // A customer "Kitchen" under "Ann Lee" becomes "Ann Lee:Kitchen". The parent's own qualified
    // name is used, so deeper nesting carries the full path. A parent without a Level counts as 0,
    // which puts its child at 1.
    qualified = string_member(parent_record->object.get(), "FullyQualifiedName") + ":" + display;
    json_object_set_new(object, "Job", json_true());
    json_object_set_new(
        object, "Level",
        json_integer(json_integer_value(json_object_get(parent_record->object.get(), "Level")) + 1));
  } else {
    json_object_set_new(object, "Job", json_false());
  }
  set_default(object, "BillWithParent", json_false());
  // Derived from the name and parent, so it replaces whatever the request sent, as Job does above.
  json_object_set_new(object, "FullyQualifiedName", json_string(qualified.c_str()));
  // A new customer that says nothing of tax is taxable under the company's sales tax code, as recorded.
  long long tax_code = 2;
  if (creating && !json_object_get(object, "Taxable") && !json_object_get(object, "DefaultTaxCodeRef") &&
      company.find("TaxCode", tax_code)) {
    json_object_set_new(object, "Taxable", json_true());
    json_object_set_new(object, "DefaultTaxCodeRef", json_pack("{s:s}", "value", "2"));
  }
  // Must follow the tax block above, which acts only while Taxable is still absent.
  set_default(object, "Taxable", json_false());
  set_default(object, "BalanceWithJobs", json_integer(0));
  set_default(object, "PreferredDeliveryMethod", json_string("Print"));
  return true;
}

bool complete_name_list(const std::string& entity, json_t* object, Fault* fault) {
  std::string name = string_member(object, "Name");
  if (name.empty()) {
    *fault = required_param_fault("Name");
    return false;
  }
  // Written over any value sent, so a renamed record does not keep its old qualified name.
  if (entity == "Item" || entity == "Account" || entity == "Class" || entity == "Department")
    json_object_set_new(object, "FullyQualifiedName", json_string(name.c_str()));
  if (entity == "Item") set_default(object, "Type", json_string("Service"));
  if (entity == "Account") {
    set_default(object, "AccountType", json_string("Expense"));
    set_default(object, "CurrentBalance", json_integer(0));
    set_default(object, "SubAccount", json_false());
  }
  return true;
}

// Required members first, then lengths, references and the amounts of lines, as the service checks them.
bool check_transaction(const Company& company, const std::string& entity, json_t* object, Fault* fault) {
  const json_t* lines = json_object_get(object, "Line");
  // An empty array is refused in the same way as a missing one.
  if (needs_lines(entity) && (!json_is_array(lines) || json_array_size(lines) == 0)) {
    *fault = required_param_fault("Line");
    return false;
  }
  // A null entry stands for a member this entity does not need. A Payment is thus asked for
  // CustomerRef and then TotalAmt, a BillPayment for VendorRef and then TotalAmt. Only presence is
  // tested here.
  for (const char* member :
       {needs_customer(entity) ? "CustomerRef" : nullptr, needs_vendor(entity) ? "VendorRef" : nullptr,
        entity == "Payment" || entity == "BillPayment" ? "TotalAmt" : nullptr}) {
    if (member && !json_object_get(object, member)) {
      *fault = required_param_fault(member);
      return false;
    }
  }
  // Each check runs only if the one before it passed, so the fault reported is that of the first
  // failure.
  return check_line_kinds(entity, object, fault) && check_lengths(object, fault) &&
         resolve_references(company, object, fault) && check_line_amounts(object, fault);
}

bool complete_transaction(const Company& company, const std::string& entity, json_t* object,
                          const Clock& clock, int64_t now, bool creating, Fault* fault) {
  if (!check_transaction(company, entity, object, fault)) return false;
  // A BillPayment takes neither branch and goes on with the TotalAmt it was sent.
  if (entity == "Payment") {
    if (!compute_payment(company, object, fault)) return false;
  } else if (entity != "BillPayment") {
    compute_lines(entity, object);
  }
  // Set before the DueDate step below, which reads it.
  set_default(object, "TxnDate", json_string(clock.format_date(now).c_str()));
  set_default(object, "CurrencyRef", currency_usd());
  if (is_sales_form(entity) || entity == "Bill")
    set_default(object, "TxnTaxDetail", json_pack("{s:i}", "TotalTax", 0));
  if (is_sales_form(entity) && entity != "RefundReceipt" && creating)
    set_default(object, "DocNumber", json_string(next_doc_number(company, entity).c_str()));
  if (entity == "Invoice" || entity == "Bill") {
    int64_t txn_ms = now;
    parse_iso_time(string_member(object, "TxnDate"), clock.zone(), &txn_ms);
    // Thirty days after the transaction date, not after today: a TxnDate of January 1 gives
    // January 31.
    set_default(object, "DueDate", json_string(clock.format_date(txn_ms + 30 * kDayMs).c_str()));
    // A new document owes its full total, whatever Balance was sent. On an update an existing
    // Balance is kept, and only a missing one is taken from TotalAmt.
    if (creating || !json_object_get(object, "Balance"))
      json_object_set_new(object, "Balance", money(number_member(object, "TotalAmt")));
  }
  // Only on creation, so an address left out of an update is not filled in again from the
  // customer.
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
  return true;
}

}  // namespace

bool complete_entity(const Company& company, const EntityInfo& info, json_t* object, const Clock& clock,
                     int64_t now, bool creating, Fault* fault) {
  const std::string entity = info.name;
  // These two are overwritten whatever the request said, and before any check, so the object is
  // already changed when a fault is returned.
  json_object_set_new(object, "domain", json_string("QBO"));
  json_object_set_new(object, "sparse", json_false());
  if (info.kind == EntityKind::kNameList) set_default(object, "Active", json_true());
  // Tested before the name-list kind because people are name-list entities too, but they go by
  // DisplayName and would fail the demand for Name.
  if (is_person(entity)) {
    if (!complete_person(company, entity, object, creating, fault)) return false;
  } else if (info.kind == EntityKind::kNameList) {
    if (!complete_name_list(entity, object, fault)) return false;
  }
  // Transactions leave here because check_transaction has already checked lengths and references.
  // Everything else gets those two checks below.
  if (info.kind == EntityKind::kTransaction)
    return complete_transaction(company, entity, object, clock, now, creating, fault);
  return check_lengths(object, fault) && resolve_references(company, object, fault);
}

bool name_taken(const Company& company, const EntityInfo& info, const json_t* object, long long own_id) {
  std::vector<std::string> scope;
  std::string member;
  if (is_person(info.name)) {
    // People share one set of names: a vendor "Acme" blocks a customer "acme". Other name lists
    // compete only within their own entity, and the remaining kinds have no unique name.
    scope = {"Customer", "Vendor", "Employee"};
    member = "DisplayName";
  } else if (info.kind == EntityKind::kNameList) {
    scope = {info.name};
    member = "Name";
  } else {
    return false;
  }
  std::string wanted = string_member(object, member.c_str());
  for (const std::string& entity : scope) {
    const auto* table = company.table(entity);
    if (!table) continue;
    for (const auto& entry : *table) {
      // The record's own entry is skipped only in its own table, since customer 5 and vendor 5 are
      // different records. Inactive records still hold their names; deleted ones do not.
      if (entry.second.deleted || (entity == info.name && entry.first == own_id)) continue;
      if (EqualsIgnoreAsciiCase(string_member(entry.second.object.get(), member.c_str()), wanted))
        return true;
    }
  }
  return false;
}

}  // namespace qbo_emulator
