/*
 * Checks request objects against the member names the schema knows and builds the fault for the
 * first name it doesn't. The names stand in shared groups that kTable combines per entity;
 * tables() joins them once, and known_members() looks there first and then among the nested
 * classes. find_unknown_in() walks an object with those lists, passing from class to class by
 * member name, and reports the class and member that unknown_member_fault() puts into words. That
 * text writes the names in list order, so the order within a group, and of the groups in a row, is
 * part of the answer.
 */
#include "tools/qbo-emulator/src/known_members.h"

#include <initializer_list>
#include <map>
#include <set>

namespace qbo_emulator {

namespace {

using Group = std::initializer_list<const char*>;

// Every entity of the schema carries these.
const Group kEntityBase = {"Id",     "SyncToken", "MetaData", "CustomField", "AttachableRef",
                           "domain", "status",    "sparse"};

// Every transaction, in the schema's order.
const Group kTransaction = {"DocNumber",     "TxnDate",
                            "DepartmentRef", "CurrencyRef",
                            "ExchangeRate",  "PrivateNote",
                            "TxnStatus",     "LinkedTxn",
                            "Line",          "TxnTaxDetail",
                            "TxnSource",     "TaxFormType",
                            "TaxFormNum",    "TransactionLocationType",
                            "Tag",           "TxnApprovalInfo",
                            "RecurDataRef",  "RecurringInfo"};

// What every transaction also knows, where its own kind does not place it.
const Group kTransactionTail = {"GlobalTaxCalculation", "TotalAmt", "HomeTotalAmt", "ProjectRef"};

// Invoices, estimates, sales receipts, credit memos and refund receipts share one sales schema.
const Group kSalesForm = {"AutoDocNumber",
                          "CustomerRef",
                          "CustomerMemo",
                          "BillAddr",
                          "ShipAddr",
                          "FreeFormAddress",
                          "ShipFromAddr",
                          "RemitToRef",
                          "ClassRef",
                          "SalesTermRef",
                          "DueDate",
                          "SalesRepRef",
                          "PONumber",
                          "FOB",
                          "ShipMethodRef",
                          "ShipDate",
                          "TrackingNum",
                          "GlobalTaxCalculation",
                          "TotalAmt",
                          "HomeTotalAmt",
                          "ApplyTaxAfterDiscount",
                          "TemplateRef",
                          "PrintStatus",
                          "EmailStatus",
                          "BillEmail",
                          "BillEmailCc",
                          "BillEmailBcc",
                          "ARAccountRef",
                          "Balance",
                          "HomeBalance",
                          "FinanceCharge",
                          "PaymentMethodRef",
                          "PaymentRefNum",
                          "PaymentType",
                          "CheckPayment",
                          "CreditCardPayment",
                          "DepositToAccountRef",
                          "DeliveryInfo",
                          "DiscountRate",
                          "DiscountAmt",
                          "GovtTxnRefIdentifier",
                          "TaxExemptionRef",
                          "ProjectRef",
                          "Deposit",
                          "AllowIPNPayment",
                          "AllowOnlinePayment",
                          "AllowOnlineCreditCardPayment",
                          "AllowOnlineACHPayment",
                          "AllowOnlinePayPalPayment",
                          "EInvoiceStatus",
                          "ECloudStatusTimeStamp",
                          "CfdiUse",
                          "Exportation",
                          "GlobalInfo",
                          "invoiceStatus",
                          "callToAction",
                          "invoiceStatusLog",
                          "LessCIS",
                          "InvoiceLink",
                          "InvoiceLinkSecurityCode",
                          "PaymentDetailsMessage",
                          "ConvenienceFeeDetail",
                          "InvoiceEx",
                          "SalesReceiptEx",
                          "CreditMemoEx",
                          "EstimateEx",
                          "RefundReceiptEx",
                          "ExpirationDate",
                          "AcceptedBy",
                          "AcceptedDate",
                          "RemainingCredit",
                          "InvoiceRef",
                          "RefundFromAccountRef",
                          "ShippingTaxIncludedInTotalTax",
                          "TaxTotalInfo"};

// Bills, purchase orders, vendor credits, purchases and bill payments.
const Group kPurchaseForm = {"VendorRef",   "APAccountRef",  "SalesTermRef",
                             "DueDate",     "TotalAmt",      "Balance",
                             "HomeBalance", "VendorAddr",    "ShipAddr",
                             "ShipTo",      "ShipMethodRef", "ClassRef",
                             "Memo",        "RemitToAddr",   "IncludeInAnnualTPAR",
                             "EmailStatus", "PrintStatus",   "GlobalTaxCalculation"};

// Customers, vendors and employees share the schema's name base.
const Group kPerson = {"Organization",
                       "Title",
                       "GivenName",
                       "MiddleName",
                       "FamilyName",
                       "Suffix",
                       "FullyQualifiedName",
                       "CompanyName",
                       "DisplayName",
                       "PrintOnCheckName",
                       "Active",
                       "V4IDPseudonym",
                       "PrimaryPhone",
                       "AlternatePhone",
                       "Mobile",
                       "Fax",
                       "PrimaryEmailAddr",
                       "WebAddr",
                       "OtherContactInfo"};

// Members the three place differently; each lists them where its schema does or at its end.
const Group kPersonTail = {"ContactName", "AltContactName", "Notes", "Source"};

// Holds the four names of kPersonTail at places of its own, so the Customer row leaves that group
// out.
const Group kCustomer = {"DefaultTaxCodeRef",
                         "Taxable",
                         "BillAddr",
                         "ShipAddr",
                         "OtherAddr",
                         "ContactName",
                         "AltContactName",
                         "Notes",
                         "Job",
                         "BillWithParent",
                         "ParentRef",
                         "Level",
                         "CustomerTypeRef",
                         "SalesTermRef",
                         "PaymentMethodRef",
                         "Balance",
                         "OpenBalanceDate",
                         "BalanceWithJobs",
                         "CreditLimit",
                         "AcctNum",
                         "CurrencyRef",
                         "OverDueBalance",
                         "TotalRevenue",
                         "TotalExpense",
                         "PreferredDeliveryMethod",
                         "ResaleNum",
                         "JobInfo",
                         "TaxExemptionReasonId",
                         "ARAccountRef",
                         "PrimaryTaxIdentifier",
                         "SecondaryTaxIdentifier",
                         "BusinessNumber",
                         "GSTIN",
                         "GSTRegistrationType",
                         "IsProject",
                         "ClientCompanyId",
                         "ClientEntityId",
                         "Source",
                         "TaxRegime",
                         "CustomerEx"};

// The terms member is TermRef here and SalesTermRef on a customer; neither name is known on the
// other kind. The names of kPersonTail follow after VendorEx.
const Group kVendor = {"BillAddr",
                       "OtherAddr",
                       "TaxIdentifier",
                       "TermRef",
                       "Balance",
                       "OpenBalanceDate",
                       "AcctNum",
                       "Vendor1099",
                       "T4AEligible",
                       "T5018Eligible",
                       "CurrencyRef",
                       "BillRate",
                       "CostRate",
                       "HasTPAR",
                       "TaxReportingBasis",
                       "APAccountRef",
                       "VendorPaymentBankDetail",
                       "GSTIN",
                       "GSTRegistrationType",
                       "BusinessNumber",
                       "ContactInfo",
                       "VendorEx"};

// The address is PrimaryAddr. BillAddr, known on customers and vendors, is unknown on an employee
// because kPerson holds no postal address.
const Group kEmployee = {"PrimaryAddr",  "EmployeeNumber", "SSN",       "BillableTime", "BillRate",
                         "CostRate",     "BirthDate",      "Gender",    "HiredDate",    "ReleasedDate",
                         "EmployeeType", "UseTimeEntry",   "EmployeeEx"};

// Items don't take kPerson, so Name, Active and FullyQualifiedName are listed here. An item knows
// Name but not DisplayName; for customers, vendors and employees it is the other way round.
const Group kItem = {"Name",
                     "Sku",
                     "Description",
                     "Active",
                     "SubItem",
                     "ParentRef",
                     "Level",
                     "FullyQualifiedName",
                     "Taxable",
                     "SalesTaxIncluded",
                     "UnitPrice",
                     "RatePercent",
                     "Type",
                     "PaymentMethodRef",
                     "UOMSetRef",
                     "IncomeAccountRef",
                     "PurchaseDesc",
                     "PurchaseTaxIncluded",
                     "PurchaseCost",
                     "ExpenseAccountRef",
                     "COGSAccountRef",
                     "AssetAccountRef",
                     "PrefVendorRef",
                     "AvgCost",
                     "TrackQtyOnHand",
                     "QtyOnHand",
                     "QtyOnPurchaseOrder",
                     "QtyOnSalesOrder",
                     "ReorderPoint",
                     "ManPartNum",
                     "DepositToAccountRef",
                     "SalesTaxCodeRef",
                     "PurchaseTaxCodeRef",
                     "InvStartDate",
                     "BuildPoint",
                     "PrintGroupedItems",
                     "SpecialItem",
                     "SpecialItemType",
                     "ItemGroupDetail",
                     "ItemAssemblyDetail",
                     "AbatementRate",
                     "ReverseChargeRate",
                     "ServiceType",
                     "ItemCategoryType",
                     "ClassRef",
                     "TaxClassificationRef",
                     "UQCDisplayText",
                     "UQCId",
                     "Source",
                     "ItemEx"};

// A plain Balance, known on customers and vendors, is unknown on an account, which has
// CurrentBalance instead.
const Group kAccount = {"Name",
                        "SubAccount",
                        "ParentRef",
                        "Description",
                        "FullyQualifiedName",
                        "AccountAlias",
                        "TxnLocationType",
                        "Active",
                        "Classification",
                        "AccountType",
                        "AccountSubType",
                        "AcctNum",
                        "BankNum",
                        "OpeningBalance",
                        "OpeningBalanceDate",
                        "CurrentBalance",
                        "CurrentBalanceWithSubAccounts",
                        "CurrencyRef",
                        "TaxAccount",
                        "TaxCodeRef",
                        "OnlineBankingEnabled",
                        "FIName",
                        "JournalCodeRef",
                        "Level",
                        "AccountEx"};

// With the eight names of kEntityBase these six make 14, the count a fault about this entity
// reports.
const Group kClass = {"Name", "SubClass", "ParentRef", "FullyQualifiedName", "Active", "ClassEx"};
// Has the shape of kClass with SubDepartment in place of SubClass, so neither flag passes on the
// other entity.
const Group kDepartment = {"Name",   "SubDepartment", "ParentRef", "FullyQualifiedName",
                           "Active", "DepartmentEx"};
// Description, known on items, accounts and tax codes, is not known here.
const Group kPaymentMethod = {"Name", "Active", "Type", "PaymentMethodEx"};
// The check goes by name alone, so a term holding both DueDays and DayOfMonthDue passes it.
const Group kTerm = {"Name",
                     "Active",
                     "Type",
                     "DiscountPercent",
                     "DueDays",
                     "DiscountDays",
                     "DayOfMonthDue",
                     "DueNextMonthDays",
                     "DiscountDayOfMonth",
                     "TermEx"};
// The contents of the three rate lists are looked into only if member_class() gives a class for
// the list's name.
const Group kTaxCode = {"Name",
                        "Description",
                        "Active",
                        "Hidden",
                        "Taxable",
                        "TaxGroup",
                        "SalesTaxRateList",
                        "PurchaseTaxRateList",
                        "AdjustmentTaxRateList",
                        "TaxCodeConfigType",
                        "TaxCodeEx"};
// Beyond the entity base a rate shares only Name, Description and Active with a tax code; Taxable
// and Hidden are unknown on it.
const Group kTaxRate = {
    "Name",           "Description", "Active",           "RateValue",       "AgencyRef", "TaxReturnLineRef",
    "SpecialTaxType", "DisplayType", "EffectiveTaxRate", "OriginalTaxRate", "TaxRateEx"};

// A payment doesn't take kSalesForm, so names such as DueDate and BillEmail are unknown on it.
// TotalAmt stands here to hold its place before UnappliedAmt; the one in kTransactionTail is then
// skipped as a repeat.
const Group kPayment = {"CustomerRef",       "ARAccountRef",  "DepositToAccountRef",
                        "PaymentMethodRef",  "PaymentRefNum", "PaymentType",
                        "CreditCardPayment", "TotalAmt",      "UnappliedAmt",
                        "ProcessPayment",    "PaymentEx"};
// VendorRef, APAccountRef and TotalAmt are not listed because the BillPayment row takes them from
// kPurchaseForm.
const Group kBillPayment = {"PayType", "CheckPayment", "CreditCardPayment", "ProcessBillPayment",
                            "BillPaymentEx"};
// EntityRef is known beside the VendorRef of kPurchaseForm, so either name passes on a purchase.
const Group kPurchase = {"AccountRef",       "PaymentType",   "EntityRef", "Credit",
                         "PaymentMethodRef", "PaymentRefNum", "PurchaseEx"};
const Group kPurchaseOrder = {"POStatus", "POEmail", "PurchaseOrderEx"};
// A bill's other members come from the shared groups of its row; a name added here reaches bills
// alone.
const Group kBill = {"BillEx"};
const Group kVendorCredit = {"VendorCreditEx"};
// Deposits take neither form group, so TotalAmt comes from kTransactionTail and stands near the
// end of their list.
const Group kDeposit = {"DepositToAccountRef", "CashBack", "DepositEx"};
// Line is known through kTransaction, as for the other transactions.
const Group kJournalEntry = {"Adjustment", "JournalEntryEx"};
// Amount is a name of its own here and is known in addition to the TotalAmt of kTransactionTail.
const Group kTransfer = {"FromAccountRef", "ToAccountRef", "Amount", "TransferEx"};
// The row also takes kTransaction, so TxnDate passes on a time activity without being listed here,
// and so do DocNumber and Line.
const Group kTimeActivity = {
    "NameOf",      "EmployeeRef",    "VendorRef",      "OtherNameRef", "CustomerRef", "ItemRef",
    "ClassRef",    "PayrollItemRef", "BillableStatus", "Taxable",      "HourlyRate",  "CostRate",
    "Hours",       "Minutes",        "BreakHours",     "BreakMinutes", "StartTime",   "EndTime",
    "Description", "TimeZone",       "TimeActivityEx"};

// Tag is listed because attachables don't take kTransaction, from which the transactions have it.
const Group kAttachable = {"FileName",
                           "Note",
                           "Category",
                           "ContentType",
                           "PlaceName",
                           "Long",
                           "Lat",
                           "FileAccessUri",
                           "TempDownloadUri",
                           "ThumbnailFileAccessUri",
                           "ThumbnailTempDownloadUri",
                           "Size",
                           "Tag",
                           "AttachableEx"};

// Shares CompanyName, PrimaryPhone, Fax, WebAddr and OtherContactInfo with kPerson but lists them
// itself; taking that group would also admit names such as GivenName.
const Group kCompanyInfo = {"CompanyName",
                            "LegalName",
                            "CompanyAddr",
                            "CustomerCommunicationAddr",
                            "LegalAddr",
                            "CustomerCommunicationEmailAddr",
                            "PrimaryPhone",
                            "Fax",
                            "CompanyStartDate",
                            "EmployerId",
                            "FiscalYearStartMonth",
                            "Country",
                            "Email",
                            "WebAddr",
                            "OtherContactInfo",
                            "SupportedLanguages",
                            "DefaultTimeZone",
                            "NameValue",
                            "CompanyInfoEx"};

// These are the sections only. Names inside a section are checked against a class of their own, if
// member_class() gives one for the section.
const Group kPreferences = {"AccountingInfoPrefs",
                            "AdvancedInventoryPrefs",
                            "ProductAndServicesPrefs",
                            "SalesFormsPrefs",
                            "EmailMessagesPrefs",
                            "PrintDocumentPrefs",
                            "VendorAndPurchasesPrefs",
                            "TimeTrackingPrefs",
                            "TaxPrefs",
                            "FinanceChargesPrefs",
                            "CurrencyPrefs",
                            "ReportPrefs",
                            "OtherPrefs",
                            "PreferencesEx"};

// One row of kTable: an entity and the groups whose names it knows.
struct Entry {
  const char* entity;
  // Pointers to the groups, so a name added to a shared group reaches each entity that lists it.
  // Their order here is the order of the joined names.
  std::initializer_list<const Group*> groups;
};

// An entity may have only one row: tables() starts a new duplicate check for each, so a second row
// would append its names again. The order of the rows has no effect, but that of the groups does.
// kTransactionTail comes after the form groups so that a form holding TotalAmt decides its place,
// and the tail adds just the names still lacking.
const Entry kTable[] = {
    {"Account", {&kEntityBase, &kAccount}},
    {"Class", {&kEntityBase, &kClass}},
    {"Customer", {&kEntityBase, &kPerson, &kCustomer}},
    {"Department", {&kEntityBase, &kDepartment}},
    {"Employee", {&kEntityBase, &kPerson, &kEmployee, &kPersonTail}},
    {"Item", {&kEntityBase, &kItem}},
    {"PaymentMethod", {&kEntityBase, &kPaymentMethod}},
    {"TaxCode", {&kEntityBase, &kTaxCode}},
    {"TaxRate", {&kEntityBase, &kTaxRate}},
    {"Term", {&kEntityBase, &kTerm}},
    {"Vendor", {&kEntityBase, &kPerson, &kVendor, &kPersonTail}},
    {"Bill", {&kEntityBase, &kTransaction, &kPurchaseForm, &kBill, &kTransactionTail}},
    {"BillPayment", {&kEntityBase, &kTransaction, &kPurchaseForm, &kBillPayment, &kTransactionTail}},
    {"CreditMemo", {&kEntityBase, &kTransaction, &kSalesForm, &kTransactionTail}},
    {"Deposit", {&kEntityBase, &kTransaction, &kDeposit, &kTransactionTail}},
    {"Estimate", {&kEntityBase, &kTransaction, &kSalesForm, &kTransactionTail}},
    {"Invoice", {&kEntityBase, &kTransaction, &kSalesForm, &kTransactionTail}},
    {"JournalEntry", {&kEntityBase, &kTransaction, &kJournalEntry, &kTransactionTail}},
    {"Payment", {&kEntityBase, &kTransaction, &kPayment, &kTransactionTail}},
    {"Purchase", {&kEntityBase, &kTransaction, &kPurchaseForm, &kPurchase, &kTransactionTail}},
    {"PurchaseOrder", {&kEntityBase, &kTransaction, &kPurchaseForm, &kPurchaseOrder, &kTransactionTail}},
    {"RefundReceipt", {&kEntityBase, &kTransaction, &kSalesForm, &kTransactionTail}},
    {"SalesReceipt", {&kEntityBase, &kTransaction, &kSalesForm, &kTransactionTail}},
    {"TimeActivity", {&kEntityBase, &kTransaction, &kTimeActivity, &kTransactionTail}},
    {"Transfer", {&kEntityBase, &kTransaction, &kTransfer, &kTransactionTail}},
    {"VendorCredit", {&kEntityBase, &kTransaction, &kPurchaseForm, &kVendorCredit, &kTransactionTail}},
    {"Attachable", {&kEntityBase, &kAttachable}},
    {"CompanyInfo", {&kEntityBase, &kCompanyInfo}},
    {"Preferences", {&kEntityBase, &kPreferences}},
};

// The table's groups joined per entity, each name once, in the order the groups list them.
const std::map<std::string, std::vector<std::string>>& tables() {
  // C++ initialises a function's static once even when several threads make the first call. The
  // map is not changed afterwards and lives until the program ends, so the pointers
  // known_members() hands out stay valid.
  static const std::map<std::string, std::vector<std::string>> kJoined = [] {
    std::map<std::string, std::vector<std::string>> joined;
    for (const Entry& entry : kTable) {
      std::vector<std::string>& names = joined[entry.entity];
      std::set<std::string> seen;
      for (const Group* group : entry.groups) {
        for (const char* name : *group) {
          // Only the first occurrence is kept. For a Bill, kPurchaseForm has already given
          // GlobalTaxCalculation and TotalAmt, so the tail adds HomeTotalAmt and ProjectRef. An
          // Invoice has all four from kSalesForm, so its list is 8 + 18 + 75 = 101 names and the
          // tail adds none.
          if (seen.insert(name).second) names.push_back(name);
        }
      }
    }
    return joined;
  }();
  return kJoined;
}

// Length in bytes, the opening words with the count included, beyond which unknown_member_fault()
// adds no more names.
constexpr size_t kMaxListLength = 1000;

}  // namespace

// Accepts the name of an entity or of a nested class, in its exact case. An entity of the table
// wins over a nested class of the same name. Callers must allow for null, which means that nothing
// is known about the class, not that it has no members.
const std::vector<std::string>* known_members(const std::string& class_name) {
  auto it = tables().find(class_name);
  return it == tables().end() ? nested_members(class_name) : &it->second;
}

namespace {

// Compares whole names with regard to case, so "docNumber" is unknown where "DocNumber" is known.
// This is stricter than member_ignoring_case(), which would find it.
bool knows(const std::vector<std::string>& names, const char* key) {
  for (const std::string& name : names) {
    if (name == key) return true;
  }
  return false;
}

// Depth-first in document order. `depth` bounds the walk; the parser's own nesting limit is far above it.
bool find_unknown_in(const std::string& class_name, const json_t* object, int depth, UnknownMember* found) {
  const std::vector<std::string>* names = known_members(class_name);
  // A class without a list, and a value that is no object, count as having nothing unknown. The
  // outermost object has depth 0, so objects are checked down to depth 64 and one at 65 is passed
  // over.
  if (!names || !json_is_object(object) || depth > 64) return false;
  const char* key;
  json_t* value;
  // The cast is needed because Jansson's iteration takes a non-const object; the loop only reads.
  json_object_foreach(const_cast<json_t*>(object), key, value) {
    // The name is tested before its value is entered, so an unknown member is reported itself and
    // not something inside it. Members ahead of it have by then been searched to the bottom: an
    // unknown name nested in the first member is reported before an unknown second member. The
    // class stored is that of the object holding the name, which may be a nested one.
    if (!knows(*names, key)) {
      *found = UnknownMember{class_name, key};
      return true;
    }
    // The class follows from the member's name alone, whatever object it stands in. With no class
    // for the name, the value is accepted as it is and not searched.
    const char* nested = member_class(key);
    if (!nested) continue;
    // Each item is checked against the same class, one level deeper than the array's owner; the
    // array itself adds no level. Items that are strings, numbers or arrays pass, since the call
    // returns false for whatever is not an object.
    if (json_is_array(value)) {
      size_t index;
      json_t* item;
      json_array_foreach(value, index, item) {
        if (find_unknown_in(nested, item, depth + 1, found)) return true;
      }
    } else if (find_unknown_in(nested, value, depth + 1, found)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// `found` must not be null, and it is written only when the result is true. As the name is looked
// up by known_members(), `entity` may also be a nested class.
bool find_unknown_member(const std::string& entity, const json_t* object, UnknownMember* found) {
  return find_unknown_in(entity, object, 0, found);
}

// For callers that need the name alone. The class it was found in is dropped, so a nested member
// can't be told from one of the entity itself; unknown_member_fault() needs both and is served by
// find_unknown_member().
std::string first_unknown_member(const std::string& entity, const json_t* object) {
  UnknownMember found;
  return find_unknown_member(entity, object, &found) ? found.member : "";
}

// Expects the class and member that find_unknown_member() reported, so the text names the nested
// class when the member lies deeper. For the entity "Class" the list begins with (14 known
// properties: "Id", "SyncToken" and ends with "ClassEx"]).
Fault unknown_member_fault(const std::string& class_name, const std::string& member) {
  static const std::vector<std::string> kNone;
  const std::vector<std::string>* found = known_members(class_name);
  // A class without a list is written with a count of 0 and no names instead of failing.
  const std::vector<std::string>& names = found ? *found : kNone;
  // The list as the deserializer writes it: counted, quoted, and cut once it passes its length limit.
  std::string list = " (" + std::to_string(names.size()) + " known properties: ";
  for (size_t i = 0; i < names.size(); ++i) {
    list += "\"" + names[i] + "\"";
    // Tested after a whole name is added, so the name that crosses the limit is never cut in the
    // middle. The count in front stays that of the full list: an invoice's fault says 101 although
    // the names break off earlier.
    if (list.size() > kMaxListLength) {
      list += " [truncated]";
      break;
    }
    // Added after the length test, so no comma stands before the truncation mark, and none follows
    // the last name.
    if (i + 1 < names.size()) list += ", ";
  }
  list += "])";
  // The line break at the end belongs to the detail and has to stay for the text to remain the
  // same.
  return request_not_parsed_fault("Unrecognized field \"" + member +
                                  "\" (class com.intuit.schema.finance.v3." + class_name +
                                  "), not marked as ignorable" + list + "\n");
}

}  // namespace qbo_emulator
