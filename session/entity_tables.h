// The operation and entity tables of request composition, and the entity enumeration used for counting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/text/ascii.h"

enum EntityKind : int32_t {
  kEntityUnknown = 0,
  kEntityCustomer = 1,
  kEntityInvoice,
  kEntityBill,
  kEntityBillPayment,
  kEntityCreditMemo,
  kEntityEstimate,
  kEntityJournalEntry,
  kEntityPayment,
  kEntityPaymentMethod,
  kEntityPurchase,
  kEntityPurchaseOrder,
  kEntitySalesReceipt,
  kEntityTimeActivity,
  kEntityVendorCredit,
  kEntityAccount,
  kEntityClass,
  kEntityDepartment,
  kEntityEmployee,
  kEntityItem,
  kEntityTaxCode,
  kEntityTaxRate,
  kEntityTerm,
  kEntityVendor,
  kEntityAttachable,
  kEntityCompanyInfo,
  kEntityPreferences,
  kEntityDeposit,
  kEntityRefundReceipt,
  kEntityTransfer,
  kEntityBudget,
  kEntityCompanyCurrency,
  kEntityJournalCode,
  kEntityTaxAgency,
  kEntityTaxService,
  kEntityEntitlements,
  kEntityExchangeRate,
};

// The entity enumeration of a name, compared without regard to case; 0 for any other name.
EntityKind GetEnumForString(const std::string& name);
// The entity name a count query uses for an enumeration value; nothing for the entities it cannot count.
std::optional<std::string> CountEntityName(EntityKind kind);
// The operation code of an operation word (any case); nothing for a word in no table.
std::optional<int32_t> OperationCode(const std::string& operation);
// The name of an operation code ("create", "update", ...).
std::string OperationName(int32_t code);
// The entity type (the request document's member name) of an entity name (any case), for every operation
// but query; nothing for a name in no table.
std::optional<std::string> RequestEntityType(const std::string& entity);
