// The members of the objects nested in entities (addresses, lines, their details, references), in the
// schema's order, and which member holds which of them.
#include "tools/qbo-emulator/src/known_members.h"

#include <cstring>
#include <initializer_list>
#include <map>

namespace qbo_emulator {

namespace {

// A class name and its members in order. An initializer_list only refers to its array, which lives
// as long as the list object it initializes, so entries belong in a static table such as kClasses.
// A copy of the list kept beyond that table would dangle.
struct NestedClass {
  const char* name;
  std::initializer_list<const char*> members;
};

// The order inside a row is kept by nested_members, so a new member goes at its place in the
// sequence and not at the end by default. The order of the rows has no effect as long as their
// names differ. A member may be listed without a row of its own: PaymentLineDetail stands under
// Line but has none, so member_class returns null for it. The classes can also recurse, since Line
// holds GroupLineDetail and that holds Line again; code that descends has to follow the data, not
// the table.
const NestedClass kClasses[] = {
    {"ModificationMetaData",
     {"CreatedByRef", "CreateTime", "LastModifiedByRef", "LastUpdatedTime", "LastChangedInQB",
      "Synchronized"}},
    {"ReferenceType", {"value", "name", "type"}},
    {"MemoRef", {"value", "id"}},
    {"PhysicalAddress",
     {"Id", "Line1", "Line2", "Line3", "Line4", "Line5", "City", "Country", "CountryCode", "County",
      "CountrySubDivisionCode", "PostalCode", "PostalCodeSuffix", "Lat", "Long", "Tag", "Note"}},
    {"EmailAddress", {"Address", "Default", "Tag"}},
    {"TelephoneNumber",
     {"DeviceType", "CountryCode", "AreaCode", "ExchangeCode", "Extension", "FreeFormNumber", "Default",
      "Tag"}},
    {"WebSiteAddress", {"URI", "Default", "Tag"}},
    {"CustomField",
     {"DefinitionId", "Name", "Type", "StringValue", "BooleanValue", "DateValue", "NumberValue"}},
    {"LinkedTxn", {"TxnId", "TxnType", "TxnLineId"}},
    {"Line",
     {"Id",
      "LineNum",
      "Description",
      "Amount",
      "Received",
      "LinkedTxn",
      "DetailType",
      "PaymentLineDetail",
      "DiscountLineDetail",
      "TaxLineDetail",
      "SalesItemLineDetail",
      "DescriptionLineDetail",
      "ItemBasedExpenseLineDetail",
      "AccountBasedExpenseLineDetail",
      "ReimburseLineDetail",
      "DepositLineDetail",
      "PurchaseOrderItemLineDetail",
      "SalesOrderItemLineDetail",
      "ItemReceiptLineDetail",
      "JournalEntryLineDetail",
      "GroupLineDetail",
      "SubTotalLineDetail",
      "TDSLineDetail",
      "CustomField",
      "LineEx",
      "ProjectRef"}},
    {"SalesItemLineDetail",
     {"ServiceDate", "ItemRef", "ClassRef", "UnitPrice", "RatePercent", "PriceLevelRef", "MarkupInfo", "Qty",
      "UOMRef", "ItemAccountRef", "InventorySiteRef", "TaxCodeRef", "TaxClassificationRef", "TaxInclusiveAmt",
      "DiscountRate", "DiscountAmt", "SalesItemLineDetailEx"}},
    {"DiscountLineDetail",
     {"DiscountRef", "PercentBased", "DiscountPercent", "DiscountAccountRef", "ServiceDate", "ClassRef",
      "TaxCodeRef", "TaxClassificationRef", "DiscountLineDetailEx"}},
    {"SubTotalLineDetail", {"ItemRef", "ServiceDate"}},
    {"DescriptionLineDetail", {"ServiceDate", "TaxCodeRef"}},
    {"GroupLineDetail", {"GroupItemRef", "Quantity", "UOMRef", "ServiceDate", "Line"}},
    {"AccountBasedExpenseLineDetail",
     {"CustomerRef", "ClassRef", "AccountRef", "BillableStatus", "MarkupInfo", "TaxAmount", "TaxCodeRef",
      "TaxClassificationRef", "TaxInclusiveAmt", "AccountBasedExpenseLineDetailEx"}},
    {"ItemBasedExpenseLineDetail",
     {"CustomerRef", "BillableStatus", "ItemRef", "ClassRef", "UnitPrice", "RatePercent", "PriceLevelRef",
      "MarkupInfo", "Qty", "UOMRef", "ItemAccountRef", "InventorySiteRef", "TaxCodeRef",
      "TaxClassificationRef", "TaxInclusiveAmt", "ItemBasedExpenseLineDetailEx"}},
    {"JournalEntryLineDetail",
     {"PostingType", "Entity", "AccountRef", "ClassRef", "DepartmentRef", "TaxCodeRef", "TaxApplicableOn",
      "TaxAmount", "BillableStatus", "JournalCodeRef", "JournalEntryLineDetailEx"}},
    {"DepositLineDetail",
     {"Entity", "ClassRef", "AccountRef", "PaymentMethodRef", "CheckNum", "TxnType", "TaxCodeRef",
      "TaxApplicableOn", "TaxAmount", "DepositLineDetailEx"}},
    {"TaxLineDetail",
     {"TaxRateRef", "PercentBased", "TaxPercent", "NetAmountTaxable", "TaxInclusiveAmount",
      "OverrideDeltaAmount", "ServiceDate", "TaxLineDetailEx"}},
    {"TxnTaxDetail",
     {"DefaultTaxCodeRef", "TxnTaxCodeRef", "TotalTax", "TaxReviewStatus", "TaxLine",
      "UseAutomatedSalesTax"}},
    {"TransactionDeliveryInfo", {"DeliveryType", "DeliveryTime", "DeliveryErrorType"}},
    {"AttachableRef",
     {"EntityRef", "LineInfo", "IncludeOnSend", "Inactive", "NoRefOnly", "CustomField", "AttachableRefEx"}},
    {"NameValue", {"Name", "Value"}},
    {"TaxRateList", {"TaxRateDetail", "originatingSource"}},
    {"TaxRateDetail", {"TaxRateRef", "TaxTypeApplicable", "TaxOrder", "TaxOnTaxOrder"}},
    {"JobInfo", {"Status", "StartDate", "ProjectedEndDate", "EndDate", "Description", "JobTypeRef"}},
    {"MarkupInfo", {"PercentBased", "Value", "Percent", "PriceLevelRef", "MarkUpIncomeAccountRef"}},
    {"EntityTypeRef", {"Type", "EntityRef"}},
};

// Members whose class their name does not tell by itself (a name ending in "Ref" is a reference, one ending
// in "LineDetail" the class of that name).
const std::map<std::string, const char*>& named_members() {
  // Each value has to be the name of a row in kClasses, or nested_members finds nothing for it.
  // Several members may share one class, as TaxLine and Line do. AttachableRef needs its entry
  // although it ends in "Ref": without it, the suffix rule in member_class would take it for a
  // plain ReferenceType. The map is built on the first call and not changed afterwards, so its
  // values can be handed out freely.
  static const std::map<std::string, const char*> kMembers = {
      {"MetaData", "ModificationMetaData"},
      {"CustomerMemo", "MemoRef"},
      {"BillAddr", "PhysicalAddress"},
      {"ShipAddr", "PhysicalAddress"},
      {"OtherAddr", "PhysicalAddress"},
      {"ShipFromAddr", "PhysicalAddress"},
      {"VendorAddr", "PhysicalAddress"},
      {"RemitToAddr", "PhysicalAddress"},
      {"PrimaryAddr", "PhysicalAddress"},
      {"CompanyAddr", "PhysicalAddress"},
      {"CustomerCommunicationAddr", "PhysicalAddress"},
      {"LegalAddr", "PhysicalAddress"},
      {"BillEmail", "EmailAddress"},
      {"BillEmailCc", "EmailAddress"},
      {"BillEmailBcc", "EmailAddress"},
      {"PrimaryEmailAddr", "EmailAddress"},
      {"Email", "EmailAddress"},
      {"CustomerCommunicationEmailAddr", "EmailAddress"},
      {"POEmail", "EmailAddress"},
      {"PrimaryPhone", "TelephoneNumber"},
      {"AlternatePhone", "TelephoneNumber"},
      {"Mobile", "TelephoneNumber"},
      {"Fax", "TelephoneNumber"},
      {"WebAddr", "WebSiteAddress"},
      {"CustomField", "CustomField"},
      {"LinkedTxn", "LinkedTxn"},
      {"Line", "Line"},
      {"TaxLine", "Line"},
      {"TxnTaxDetail", "TxnTaxDetail"},
      {"DeliveryInfo", "TransactionDeliveryInfo"},
      {"AttachableRef", "AttachableRef"},
      {"NameValue", "NameValue"},
      {"SalesTaxRateList", "TaxRateList"},
      {"PurchaseTaxRateList", "TaxRateList"},
      {"AdjustmentTaxRateList", "TaxRateList"},
      {"TaxRateDetail", "TaxRateDetail"},
      {"JobInfo", "JobInfo"},
      {"MarkupInfo", "MarkupInfo"},
      {"Entity", "EntityTypeRef"},
  };
  return kMembers;
}

// True only when something precedes the suffix: "ItemRef" has 7 characters and is compared from
// position 4, while "Ref" alone gives false. The size test also keeps the unsigned subtraction
// from wrapping on a text shorter than the suffix.
bool ends_with(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

// Goes from the exact names to the suffix rules, so that an entry in named_members can override
// what the ending suggests. The result can be passed to nested_members. It points to a string
// literal, so it outlives `member` and is not to be freed.
const char* member_class(const std::string& member) {
  auto named = named_members().find(member);
  if (named != named_members().end()) return named->second;
  if (ends_with(member, "Ref")) return "ReferenceType";
  // The ending alone is not enough here; the class must also have a row. SalesItemLineDetail
  // yields its own name, PaymentLineDetail falls through to null. The row's name is returned
  // instead of member.c_str(), which would dangle once the caller's string is gone.
  if (ends_with(member, "LineDetail")) {
    for (const NestedClass& nested : kClasses) {
      if (member == nested.name) return nested.name;
    }
  }
  // Null means that no class is known for the member, as for a plain value like "Amount" or a name
  // such as "LineEx" that no rule covers.
  return nullptr;
}

// Looks a class up in a copy of kClasses made of strings. The copy is static and constant, so the
// returned pointer stays valid until the program ends and the caller does not own it. An unknown
// class gives null, not an empty list.
const std::vector<std::string>* nested_members(const std::string& class_name) {
  // The lambda runs once, on the first call; the language makes that initialization thread-safe,
  // and later calls only read the map.
  static const std::map<std::string, std::vector<std::string>> kJoined = [] {
    std::map<std::string, std::vector<std::string>> joined;
    // assign replaces what is there, so if two rows had the same name the later one would win
    // here.
    for (const NestedClass& nested : kClasses)
      joined[nested.name].assign(nested.members.begin(), nested.members.end());
    return joined;
  }();
  auto it = kJoined.find(class_name);
  return it == kJoined.end() ? nullptr : &it->second;
}

}  // namespace qbo_emulator
