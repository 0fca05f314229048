/*
 * Keeps the money figures of stored records consistent with one another. compute_lines and
 * compute_payment work on a transaction's own JSON, while apply_payment and the refresh functions
 * write changed copies back to the Company through store. Data flows from payment lines to invoice
 * balances and from those to customer balances, so refresh_customer_balances has to run after
 * apply_payment, with the customer ids that one collected. Amounts are doubles, rounded to the
 * cent whenever they are written.
 */
#include "tools/qbo-emulator/src/ledger.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "tools/qbo-emulator/src/deserializer.h"
#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {

bool is_sales_form(const std::string& name) {
  return name == "Invoice" || name == "Estimate" || name == "SalesReceipt" || name == "CreditMemo" ||
         name == "RefundReceipt";
}

// A missing member, a null object or a number sent as a string all count as 0, so callers can
// chain lookups without checking each step.
double number_member(const json_t* object, const char* key) {
  const json_t* v = json_object_get(object, key);
  return json_is_number(v) ? json_number_value(v) : 0.0;
}

// Halves round away from zero: 0.125 becomes 0.13 and -0.125 becomes -0.13.
double rounded(double value) {
  return std::round(value * 100.0) / 100.0;
}

// What each line of a payment applies, by invoice id.
std::map<std::string, double> applications(const json_t* payment) {
  std::map<std::string, double> out;
  size_t index;
  json_t* line;
  json_array_foreach(json_object_get(payment, "Line"), index, line) {
    size_t link_index;
    json_t* link;
    json_array_foreach(json_object_get(line, "LinkedTxn"), link_index, link) {
      if (string_member(link, "TxnType") != "Invoice") continue;
      out[string_member(link, "TxnId")] += number_member(line, "Amount");
      // The whole line Amount goes to the first invoice linked; going on would count the same
      // money again for a second link.
      break;
    }
  }
  return out;
}

// Stores a changed copy of a record under its own SyncToken and time, or, given `edit_clock`, as a new
// version made at that clock's present.
void store(Company& company, const char* entity, const Record& record, JsonPtr object,
           const Clock* edit_clock) {
  // An unchanged copy is dropped here, so recomputing a figure to the same value makes no new
  // version.
  if (json_equal(object.get(), record.object.get())) return;
  int64_t updated = record.updated_ms;
  if (edit_clock) {
    const Clock& clock = *edit_clock;
    updated = clock.now_ms();
    long long token = std::atoll(string_member(object.get(), "SyncToken").c_str());
    // The token is text holding a number, so "4" becomes "5"; the check keeps the largest value
    // from overflowing.
    if (token < LLONG_MAX) ++token;
    json_object_set_new(object.get(), "SyncToken", json_string(std::to_string(token).c_str()));
    if (json_t* meta = json_object_get(object.get(), "MetaData"))
      json_object_set_new(meta, "LastUpdatedTime", json_string(clock.format(updated).c_str()));
  }
  company.put(entity, record.id, std::move(object), updated);
}

// Null for text that does not parse as an id, so callers treat a malformed reference like one to a
// missing record.
const Record* find_by_text(const Company& company, const char* entity, const std::string& id_text) {
  long long id;
  return parse_entity_id(id_text, &id) ? company.find(entity, id) : nullptr;
}

// BalanceWithJobs of `id`: its Balance and its jobs' BalanceWithJobs, from `children`; `depth` bounds a
// cycle of ParentRefs.
double balance_with_jobs(const Company& company, const std::string& id,
                         const std::map<std::string, std::vector<std::string>>& children,
                         std::map<std::string, double>* memo, int depth) {
  // The memo lets a customer reached twice in one walk be summed once. An entry is written only
  // after the jobs below are summed, so it cannot stop a cycle by itself; the depth limit does. A
  // customer with Balance 100 and jobs of 50 and 25 gives 175.
  auto known = memo->find(id);
  if (known != memo->end()) return known->second;
  const Record* record = find_by_text(company, "Customer", id);
  double total = record ? number_member(record->object.get(), "Balance") : 0;
  auto jobs = children.find(id);
  if (jobs != children.end() && depth < 32) {
    for (const std::string& job : jobs->second)
      total += balance_with_jobs(company, job, children, memo, depth + 1);
  }
  (*memo)[id] = rounded(total);
  return (*memo)[id];
}

// Turns the ParentRef links round, from each parent's id text to the ids of its direct jobs, so
// that balance_with_jobs can walk downwards. Deleted customers are left out and so add nothing to
// their parents.
std::map<std::string, std::vector<std::string>> jobs_by_parent(const Company& company) {
  std::map<std::string, std::vector<std::string>> children;
  if (const auto* table = company.table("Customer")) {
    for (const auto& entry : *table) {
      if (entry.second.deleted) continue;
      std::string parent = string_member(json_object_get(entry.second.object.get(), "ParentRef"), "value");
      if (!parent.empty()) children[parent].push_back(std::to_string(entry.first));
    }
  }
  return children;
}

// Passes no clock to store, which keeps the customer's SyncToken and time as they are.
void set_balances(Company& company, const std::string& id, double balance, double with_jobs) {
  const Record* record = find_by_text(company, "Customer", id);
  if (!record) return;
  JsonPtr object = deep_copy(record->object.get());
  json_object_set_new(object.get(), "Balance", money(balance));
  json_object_set_new(object.get(), "BalanceWithJobs", money(with_jobs));
  store(company, "Customer", *record, std::move(object), nullptr);
}

}  // namespace

json_t* money(double value) {
  // Despite its name, this holds the amount itself with two decimals, not a count of cents: 12.00
  // comes out as the integer 12 and 12.5 as a real. The size limit keeps the cast within the
  // integer's range.
  double cents = rounded(value);
  if (cents == std::floor(cents) && std::fabs(cents) < 1e15)
    return json_integer(static_cast<json_int_t>(cents));
  return json_real(cents);
}

// Lines are sorted into items and discounts first, because a percentage needs the finished
// subtotal. With items of 150 and 50, a 10 percent discount and TotalTax 9, the subtotal is 200,
// the discount 20 and TotalAmt 189.
void compute_lines(const std::string& entity, json_t* object) {
  json_t* lines = json_object_get(object, "Line");
  if (!json_is_array(lines)) return;
  std::vector<json_t*> items, discounts;
  double subtotal = 0;
  int number = 0;
  size_t index;
  json_t* line;
  json_array_foreach(lines, index, line) {
    if (!json_is_object(line)) continue;
    std::string kind = string_member(line, "DetailType");
    // An earlier subtotal line is dropped and built anew below, so running this on a stored
    // transaction does not add a second one. It also takes no line number.
    if (kind == "SubTotalLineDetail") continue;
    ++number;
    if (string_member(line, "Id").empty())
      json_object_set_new(line, "Id", json_string(std::to_string(number).c_str()));
    if (!json_object_get(line, "LineNum")) json_object_set_new(line, "LineNum", json_integer(number));
    if (kind == "DiscountLineDetail") {
      discounts.push_back(line);
      continue;
    }
    json_t* detail = json_object_get(line, "SalesItemLineDetail");
    // An Amount already given wins over the product; with none, a UnitPrice of 12.5 and a Qty of 3
    // give 37.5.
    if (!json_object_get(line, "Amount") && json_is_object(detail))
      json_object_set_new(line, "Amount",
                          money(number_member(detail, "UnitPrice") * number_member(detail, "Qty")));
    if (is_sales_form(entity) && json_is_object(detail) && !json_object_get(detail, "TaxCodeRef"))
      json_object_set_new(detail, "TaxCodeRef", json_pack("{s:s}", "value", "NON"));
    subtotal += number_member(line, "Amount");
    items.push_back(line);
  }
  double discount = 0;
  for (json_t* discount_line : discounts) {
    const json_t* detail = json_object_get(discount_line, "DiscountLineDetail");
    if (json_is_true(json_object_get(detail, "PercentBased")) &&
        json_is_number(json_object_get(detail, "DiscountPercent")))
      json_object_set_new(discount_line, "Amount",
                          money(subtotal * number_member(detail, "DiscountPercent") / 100.0));
    discount += number_member(discount_line, "Amount");
  }
  // The new array takes its own references to the lines, so they outlive the old array once it is
  // replaced. Items come first, then the subtotal, then discounts, whatever order they arrived in.
  JsonPtr kept(json_array());
  for (json_t* item : items) json_array_append(kept.get(), item);
  if (is_sales_form(entity)) {
    json_array_append_new(kept.get(), json_pack("{s:o,s:s,s:{}}", "Amount", money(subtotal), "DetailType",
                                                "SubTotalLineDetail", "SubTotalLineDetail"));
  }
  for (json_t* discount_line : discounts) json_array_append(kept.get(), discount_line);
  json_object_set(object, "Line", kept.get());
  double tax = number_member(json_object_get(object, "TxnTaxDetail"), "TotalTax");
  if (entity != "JournalEntry") json_object_set_new(object, "TotalAmt", money(subtotal - discount + tax));
}

bool compute_payment(const Company& company, json_t* payment, Fault* fault) {
  double applied = 0;
  // The existence check comes before UnappliedAmt is set, so a refused payment is left unchanged.
  // A TotalAmt of 100 with 60 and 25 applied leaves 15.
  for (const auto& application : applications(payment)) {
    if (!find_by_text(company, "Invoice", application.first)) {
      *fault = object_not_found_fault();
      return false;
    }
    applied += application.second;
  }
  json_object_set_new(payment, "UnappliedAmt", money(number_member(payment, "TotalAmt") - applied));
  return true;
}

void apply_payment(Company& company, const std::string& payment_id, const json_t* before, const json_t* after,
                   const Clock& clock, std::set<std::string>* customers) {
  std::map<std::string, double> was = before ? applications(before) : std::map<std::string, double>();
  std::map<std::string, double> now = after ? applications(after) : std::map<std::string, double>();
  // The union of both sides is needed: an invoice the new form no longer links must still get its
  // money back and lose its link.
  std::set<std::string> invoices;
  for (const auto& entry : was) invoices.insert(entry.first);
  for (const auto& entry : now) invoices.insert(entry.first);
  for (const std::string& invoice_id : invoices) {
    const Record* record = find_by_text(company, "Invoice", invoice_id);
    if (!record) continue;
    // Only the difference moves. An invoice with Balance 60 after 40 was applied, now paid 100,
    // has a delta of 60 and ends at 0; deleting that payment gives a delta of -100 and brings it
    // back to 100.
    double delta =
        (now.count(invoice_id) ? now[invoice_id] : 0) - (was.count(invoice_id) ? was[invoice_id] : 0);
    JsonPtr object = deep_copy(record->object.get());
    json_object_set_new(object.get(), "Balance", money(number_member(object.get(), "Balance") - delta));
    JsonPtr links(json_array());
    size_t index;
    json_t* link;
    // This payment's old links are stripped before one is added back, so an edit never leaves the
    // invoice linked to it twice.
    json_array_foreach(json_object_get(object.get(), "LinkedTxn"), index, link) {
      if (string_member(link, "TxnType") == "Payment" && string_member(link, "TxnId") == payment_id) continue;
      json_array_append(links.get(), link);
    }
    if (now.count(invoice_id) && now[invoice_id] > 0)
      json_array_append_new(links.get(),
                            json_pack("{s:s,s:s}", "TxnId", payment_id.c_str(), "TxnType", "Payment"));
    json_object_set(object.get(), "LinkedTxn", links.get());
    // Read before the next call, which moves the object away.
    customers->insert(customer_of(object.get()));
    store(company, "Invoice", *record, std::move(object), &clock);
  }
}

std::string customer_of(const json_t* transaction) {
  return string_member(json_object_get(transaction, "CustomerRef"), "value");
}

void refresh_customer_balances(Company& company, const std::set<std::string>& customer_ids) {
  std::map<std::string, double> balances;
  // Starting from 0 lets a customer whose last invoice is gone or paid fall back to 0 instead of
  // keeping its old figure.
  for (const std::string& id : customer_ids) balances[id] = 0;
  if (const auto* invoices = company.table("Invoice")) {
    for (const auto& entry : *invoices) {
      if (entry.second.deleted) continue;
      auto it = balances.find(customer_of(entry.second.object.get()));
      if (it != balances.end()) it->second += number_member(entry.second.object.get(), "Balance");
    }
  }
  std::map<std::string, std::vector<std::string>> children = jobs_by_parent(company);
  // Every Balance is stored before the second pass begins, since balance_with_jobs reads stored
  // Balances of customers that may also be in this set.
  for (const auto& entry : balances) {
    if (entry.first.empty()) continue;
    const Record* record = find_by_text(company, "Customer", entry.first);
    if (!record) continue;
    JsonPtr object = deep_copy(record->object.get());
    json_object_set_new(object.get(), "Balance", money(entry.second));
    store(company, "Customer", *record, std::move(object), nullptr);
  }
  // BalanceWithJobs of the customers and of everyone above them.
  std::set<std::string> done;
  for (const auto& entry : balances) {
    std::string id = entry.first;
    // Climbs from each customer through its parents. The shared done set ends the climb at an
    // ancestor already handled, which is right because its total was built from final Balances,
    // and it also ends a cycle of parents.
    for (int depth = 0; !id.empty() && depth < 32 && done.insert(id).second; ++depth) {
      std::map<std::string, double> memo;
      const Record* record = find_by_text(company, "Customer", id);
      if (!record) break;
      double own = number_member(record->object.get(), "Balance");
      set_balances(company, id, own, balance_with_jobs(company, id, children, &memo, 0));
      // Looks the customer up again because set_balances may have stored a new object for it.
      id = string_member(json_object_get(find_by_text(company, "Customer", id)->object.get(), "ParentRef"),
                         "value");
    }
  }
}

// Collects the ids before refreshing, so the table is not being iterated while customers are
// rewritten.
void refresh_all_customer_balances(Company& company) {
  std::set<std::string> everyone;
  if (const auto* customers = company.table("Customer")) {
    for (const auto& entry : *customers) {
      if (!entry.second.deleted) everyone.insert(std::to_string(entry.first));
    }
  }
  refresh_customer_balances(company, everyone);
}

}  // namespace qbo_emulator
