// Money that adds up: the totals of a transaction's lines, payments applied to invoices, and the balances of
// customers.
#pragma once

#include <jansson.h>

#include <set>
#include <string>

#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/entity_store.h"
#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

// A money amount rounded to the cent, as an integer when it is whole.
json_t* money(double value);

// Line ids and numbers, the amounts of discount lines, the subtotal line of a sales form and TotalAmt:
// the lines before the subtotal add up to it, a DiscountLineDetail takes its Amount (or, PercentBased, its
// DiscountPercent of the subtotal) off, and TotalTax is added. A sales line without an Amount gets UnitPrice
// times Qty. Not for payments, whose TotalAmt is the request's own.
void compute_lines(const std::string& entity, json_t* object);

// A payment's UnappliedAmt: its TotalAmt less what its lines apply to invoices. Every invoice a line links
// (LinkedTxn of TxnType Invoice) must exist: the service's "Object Not Found" (610) otherwise.
bool compute_payment(const Company& company, json_t* payment, Fault* fault);

// Moves what payment `payment_id` applies to invoices from `before` (its stored form, or null when it is
// new) to `after` (its new form, or null when it is deleted): each linked invoice's Balance goes up by what
// was applied and down by what is applied now, and its LinkedTxn holds the payment exactly while the payment
// applies an amount to it. A changed invoice gets a new SyncToken and LastUpdatedTime. The customers of the
// changed invoices are added to `*customers`.
void apply_payment(Company& company, const std::string& payment_id, const json_t* before, const json_t* after,
                   const Clock& clock, std::set<std::string>* customers);

// The customer id a transaction's CustomerRef names, or "".
std::string customer_of(const json_t* transaction);

// Sets Balance of each customer in `customer_ids` to the sum of the balances of its open invoices, and
// BalanceWithJobs of it and of every customer above it to its Balance plus its jobs' BalanceWithJobs. The
// customers' SyncTokens and times stay: the balance is the service's figure, not an edit.
void refresh_customer_balances(Company& company, const std::set<std::string>& customer_ids);
// The same for every customer of the company.
void refresh_all_customer_balances(Company& company);

}  // namespace qbo_emulator
