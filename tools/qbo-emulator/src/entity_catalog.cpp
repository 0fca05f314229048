/*
 * Holds the fixed knowledge about entities and member names that other code asks for. One table
 * gives each entity its canonical name, its kind and the operations it allows, and find_entity
 * looks a name up in it. The four predicates sort JSON member names into numbers, text Ids, dates
 * and booleans. They see only the name, not the entity or the depth, so a name listed here has the
 * same type wherever it appears. Nothing changes after the lists are built.
 */
#include "tools/qbo-emulator/src/entity_catalog.h"

#include <set>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

// Short aliases that keep the rows of the table below narrow enough to sit two to a line.
constexpr EntityKind N = EntityKind::kNameList;
constexpr EntityKind T = EntityKind::kTransaction;
constexpr EntityKind O = EntityKind::kOther;

// The flags follow the order of EntityInfo: void by operation, void by update, deletable,
// creatable. Invoice alone is voided by its own operation; BillPayment, Payment and SalesReceipt
// are voided through an update. No name-list entity is deletable, and TaxCode and TaxRate cannot
// be created either. Each transaction here can be both created and deleted.
const EntityInfo kEntities[] = {
    {"Account", N, false, false, false, true},       {"Class", N, false, false, false, true},
    {"Customer", N, false, false, false, true},      {"Department", N, false, false, false, true},
    {"Employee", N, false, false, false, true},      {"Item", N, false, false, false, true},
    {"PaymentMethod", N, false, false, false, true}, {"TaxCode", N, false, false, false, false},
    {"TaxRate", N, false, false, false, false},      {"Term", N, false, false, false, true},
    {"Vendor", N, false, false, false, true},        {"Bill", T, false, false, true, true},
    {"BillPayment", T, false, true, true, true},     {"CreditMemo", T, false, false, true, true},
    {"Deposit", T, false, false, true, true},        {"Estimate", T, false, false, true, true},
    {"Invoice", T, true, false, true, true},         {"JournalEntry", T, false, false, true, true},
    {"Payment", T, false, true, true, true},         {"Purchase", T, false, false, true, true},
    {"PurchaseOrder", T, false, false, true, true},  {"RefundReceipt", T, false, false, true, true},
    {"SalesReceipt", T, false, true, true, true},    {"TimeActivity", T, false, false, true, true},
    {"Transfer", T, false, false, true, true},       {"VendorCredit", T, false, false, true, true},
    {"Attachable", O, false, false, true, true},     {"CompanyInfo", O, false, false, false, false},
    {"Preferences", O, false, false, false, false},
};

}  // namespace

const EntityInfo* find_entity(const std::string& name) {
  for (const EntityInfo& info : kEntities) {
    // Whatever case the caller used, info.name has the canonical spelling: "salesreceipt" finds
    // "SalesReceipt". Code that compares entity names exactly should use that one. The pointer
    // leads into the static table, so it stays valid and must not be freed.
    if (EqualsIgnoreAsciiCase(name, info.name)) return &info;
  }
  return nullptr;
}

bool is_numeric_member(const std::string& name) {
  // Built once, on the first call, and matched with exact case. Adding a name changes how request
  // bodies are read: normalize_member_types then turns its numeric strings into numbers and drops
  // its empty ones, and check_values refuses what is still not a number. A name belongs in at most
  // one of the number, boolean and text Id sets, since the conversions treat them as alternatives.
  static const std::set<std::string> kNames = {"Amount",
                                               "TotalAmt",
                                               "Balance",
                                               "BalanceWithJobs",
                                               "UnitPrice",
                                               "Qty",
                                               "TotalTax",
                                               "Deposit",
                                               "ExchangeRate",
                                               "HomeTotalAmt",
                                               "HomeBalance",
                                               "DiscountRate",
                                               "DiscountPercent",
                                               "RateValue",
                                               "TaxPercent",
                                               "TaxableAmount",
                                               "NetAmountTaxable",
                                               "PurchaseCost",
                                               "QtyOnHand",
                                               "OpenBalance",
                                               "CurrentBalance",
                                               "CurrentBalanceWithSubAccounts",
                                               "Size",
                                               "LineNum",
                                               "DueDays",
                                               "DiscountDays",
                                               "CreditLimit",
                                               "HourlyRate",
                                               "Hours",
                                               "Minutes",
                                               "BillRate",
                                               "CostRate",
                                               "UnappliedAmt",
                                               "OverrideRate",
                                               "TaxInclusiveAmt",
                                               "Level"};
  return kNames.count(name) > 0;
}

bool is_text_id_member(const std::string& name) {
  // An integer under one of these names is rewritten as its text, so {"value": 5} becomes
  // {"value": "5"} and later code can read references and Ids as strings only.
  static const std::set<std::string> kNames = {"Id",        "SyncToken",    "value",     "TxnId",
                                               "TxnLineId", "DefinitionId", "TaxRateId", "TaxCodeId"};
  return kNames.count(name) > 0;
}

bool is_date_member(const std::string& name) {
  // The size test comes first because size() - 4 would wrap round for a shorter name and compare
  // would throw. It also means that a member called just "Date" does not count. The match is on
  // the exact ending, so "TxnDate" counts and "Txndate" does not.
  return name.size() > 4 && name.compare(name.size() - 4, 4, "Date") == 0 && name != "WorkWeekStartDate";
}

bool is_boolean_member(const std::string& name) {
  // Strings "true" and "false" under these names are converted to booleans, and an empty string is
  // removed. Other strings and numbers are refused by check_values, so adding a name here makes
  // requests stricter for that member at every level it checks.
  static const std::set<std::string> kNames = {"Active",
                                               "Taxable",
                                               "Job",
                                               "BillWithParent",
                                               "sparse",
                                               "AllowIPNPayment",
                                               "AllowOnlinePayment",
                                               "AllowOnlineCreditCardPayment",
                                               "AllowOnlineACHPayment",
                                               "ApplyTaxAfterDiscount",
                                               "IncludeOnSend",
                                               "Vendor1099",
                                               "TrackQtyOnHand",
                                               "SubAccount",
                                               "SubItem",
                                               "Billable",
                                               "PercentBased",
                                               "IsPrimary",
                                               "TaxIncluded",
                                               "ProcessPayment",
                                               "Hidden",
                                               "Organization",
                                               "SalesTaxIncluded",
                                               "BillableStatus_"};
  return kNames.count(name) > 0;
}

}  // namespace qbo_emulator
