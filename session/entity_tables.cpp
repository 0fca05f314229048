/*
 * Maps names of entities and operations to numbers and back to names, ignoring case, by linear
 * search of constant tables. In kEnumNames and kOperations the position gives the number: entity
 * values start at 1, so that 0 can mean unknown, and operation codes start at 0. Counting goes
 * from an enumeration value through the lowercase name to the spelling in kEntityTypes.
 */
#include "session/entity_tables.h"

#include <cctype>

namespace {

// In enumeration order, starting at 1.
const char* const kEnumNames[] = {
    "customer",        "invoice",      "bill",          "billpayment",   "creditmemo",
    "estimate",        "journalentry", "payment",       "paymentmethod", "purchase",
    "purchaseorder",   "salesreceipt", "timeactivity",  "vendorcredit",  "account",
    "class",           "department",   "employee",      "item",          "taxcode",
    "taxrate",         "term",         "vendor",        "attachable",    "companyinfo",
    "preferences",     "deposit",      "refundreceipt", "transfer",      "budget",
    "companycurrency", "journalcode",  "taxagency",     "taxservice",    "entitlements",
    "exchangerate",
};

// The order carries no meaning here, as the table is only searched by name. ReimburseCharge,
// TaxPayment and TaxClassification have no counterpart in kEnumNames, so RequestEntityType accepts
// them while GetEnumForString gives kEntityUnknown.
const char* const kEntityTypes[] = {
    "Bill",
    "BillPayment",
    "CreditMemo",
    "Deposit",
    "Estimate",
    "Invoice",
    "JournalEntry",
    "Payment",
    "Purchase",
    "PurchaseOrder",
    "RefundReceipt",
    "ReimburseCharge",
    "SalesReceipt",
    "TaxPayment",
    "TimeActivity",
    "Transfer",
    "VendorCredit",
    "Account",
    "Budget",
    "Class",
    "CompanyCurrency",
    "Customer",
    "Department",
    "Employee",
    "Item",
    "JournalCode",
    "PaymentMethod",
    "TaxAgency",
    "TaxClassification",
    "TaxCode",
    "TaxRate",
    "TaxService",
    "Term",
    "Vendor",
    "Attachable",
    "CompanyInfo",
    "Preferences",
    "Entitlements",
    "ExchangeRate",
};

// The index is the operation code, so reordering the words changes the codes. The bound 8 in
// OperationCode and OperationName must match the table's length.
const char* const kOperations[] = {"create", "update", "revert", "delete", "void", "send", "query", "report"};

}  // namespace

EntityKind GetEnumForString(const std::string& name) {
  std::string lower = ToLowerAscii(name);
  for (size_t i = 0; i < sizeof kEnumNames / sizeof kEnumNames[0]; ++i)
    if (lower == kEnumNames[i]) return static_cast<EntityKind>(i + 1);
  return kEntityUnknown;
}

std::optional<std::string> CountEntityName(EntityKind kind) {
  // Every entity of the enumeration but Deposit can be counted; the names are spelled as queries use them.
  if (kind == kEntityUnknown || kind == kEntityDeposit) return std::nullopt;
  // Undoes the offset of GetEnumForString: kEntityBillPayment is 4, so index 3 gives
  // "billpayment", which the loop matches to "BillPayment".
  std::string lower = kEnumNames[kind - 1];
  for (const char* type : kEntityTypes)
    if (ToLowerAscii(type) == lower) return std::string(type);
  return std::nullopt;
}

std::optional<int32_t> OperationCode(const std::string& operation) {
  std::string lower = ToLowerAscii(operation);
  for (int32_t i = 0; i < 8; ++i)
    if (lower == kOperations[i]) return i;
  return std::nullopt;
}

std::string OperationName(int32_t code) {
  return code >= 0 && code < 8 ? kOperations[code] : "";
}

std::optional<std::string> RequestEntityType(const std::string& entity) {
  std::string lower = ToLowerAscii(entity);
  for (const char* type : kEntityTypes)
    if (ToLowerAscii(type) == lower) return std::string(type);
  return std::nullopt;
}
