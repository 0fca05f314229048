#!/usr/bin/env python3
"""Writes the bundled companies (sandbox.json, production.json) of the emulator. Run from this folder."""
import json

GIVEN = ["Amy", "Bill", "Cool", "Diego", "Dylan", "Geeta", "Jeff", "John", "Kate", "Mark", "Paulsen", "Rondonuwu",
         "Shara", "Sonnenschein", "Sushi", "Travis", "Video", "Weiskopf", "Wedding", "Red", "Pye", "Lara", "Mia",
         "Noah", "Omar", "Priya", "Quinn", "Rosa", "Sven", "Tara", "Uma", "Victor", "Wendy", "Xavier", "Yusuf",
         "Zoe", "Ana", "Ben", "Cleo", "Dan"]
FAMILY = ["Lauenstein", "Windsor", "Cars", "Rodriguez", "Sollfrank", "Kalapatapu", "Chin", "Melton", "Whelan",
          "Cho", "Medical", "Fruit", "Barnett", "Bakery", "Nakamura", "Waldron", "Games", "Nursery", "Planners",
          "Rock", "Pennington", "Croft", "Alvarez", "Berg", "Haddad", "Iyer", "Jensen", "Klein", "Lopez", "Moss",
          "Novak", "Ortiz", "Perez", "Quist", "Ruiz", "Singh", "Tanaka", "Ueda", "Vance", "West"]
CITIES = [("Bayshore", "CA", "94326"), ("Tucson", "AZ", "85719"), ("Middlefield", "CA", "94303"),
          ("Sunnyvale", "CA", "94086"), ("Palo Alto", "CA", "94304"), ("Half Moon Bay", "CA", "94213")]


def stamp(day, hour, minute):
    return "2025-%02d-%02dT%02d:%02d:%02d-07:00" % (6 + day // 28, 1 + day % 28, hour, minute, (day * 7) % 60)


def meta(day, updated_day=None):
    return {"CreateTime": stamp(day, 9, 15), "LastUpdatedTime": stamp(updated_day if updated_day else day, 16, 40)}


def customer(n, ident):
    given, family = GIVEN[n % len(GIVEN)], FAMILY[n % len(FAMILY)]
    city, state, postal = CITIES[n % len(CITIES)]
    name = "%s %s" % (given, family)
    addr = {"Id": str(100 + n), "Line1": "%d %s St." % (100 + 37 * n, family), "City": city,
            "CountrySubDivisionCode": state, "PostalCode": postal, "Lat": "37.%07d" % (4530553 + n),
            "Long": "-122.%07d" % (1178261 + n)}
    c = {"Taxable": n % 3 == 0, "BillAddr": addr, "ShipAddr": dict(addr), "Job": False, "BillWithParent": False,
         "Balance": 0, "BalanceWithJobs": 0, "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
         "PreferredDeliveryMethod": "Print", "domain": "QBO", "sparse": False, "Id": str(ident),
         "SyncToken": str(n % 3), "MetaData": meta(n, n + 2 if n % 3 else None), "GivenName": given,
         "FamilyName": family, "FullyQualifiedName": name, "CompanyName": name + " Co.", "DisplayName": name,
         "PrintOnCheckName": name, "Active": n % 11 != 10,
         "PrimaryPhone": {"FreeFormNumber": "(650) 555-%04d" % (1200 + n)},
         "PrimaryEmailAddr": {"Address": "%s.%s@example.com" % (given.lower(), family.lower())}}
    if n % 4 == 0:
        c["WebAddr"] = {"URI": "https://www.%s%s.example.com" % (given.lower(), family.lower())}
    return c


def company(environment, realm, name, customer_count):
    entities = {}
    entities["CompanyInfo"] = [{
        "domain": "QBO", "sparse": False, "Id": "1", "SyncToken": "2", "MetaData": meta(0, 3),
        "CompanyName": name, "LegalName": name + " LLC",
        "CompanyAddr": {"Id": "1", "Line1": "2500 Garcia Ave", "City": "Mountain View",
                        "CountrySubDivisionCode": "CA", "PostalCode": "94043"},
        "LegalAddr": {"Id": "1", "Line1": "2500 Garcia Ave", "City": "Mountain View",
                      "CountrySubDivisionCode": "CA", "PostalCode": "94043"},
        "PrimaryPhone": {"FreeFormNumber": "(650)944-4444"}, "CompanyStartDate": "2025-06-01",
        "FiscalYearStartMonth": "January", "Country": "US", "Email": {"Address": "owner@example.com"},
        "WebAddr": {}, "SupportedLanguages": "en",
        "NameValue": [{"Name": "OfferingSku", "Value": "QuickBooks Online Plus"},
                      {"Name": "SubscriptionStatus", "Value": "SUBSCRIBED"}]}]
    entities["Preferences"] = [{
        "AccountingInfoPrefs": {"TrackDepartments": False, "DepartmentTerminology": "Location",
                                "ClassTrackingPerTxn": False, "ClassTrackingPerTxnLine": False,
                                "CustomerTerminology": "Customers"},
        "ProductAndServicesPrefs": {"ForSales": True, "ForPurchase": True, "QuantityWithPriceAndRate": True,
                                    "QuantityOnHand": True},
        "SalesFormsPrefs": {"CustomTxnNumbers": False, "AllowDeposit": True, "AllowDiscount": True,
                            "AllowEstimates": True, "ETransactionEnabledStatus": "NotApplicable",
                            "ETransactionAttachPDF": False, "ETransactionPaymentEnabled": False,
                            "IPNSupportEnabled": False, "AllowServiceDate": False, "AllowShipping": False,
                            "DefaultTerms": {"value": "3"}, "EmailCopyToCompany": False,
                            "DefaultCustomerMessage": "Thank you for your business and have a great day!"},
        "EmailMessagesPrefs": {
            "InvoiceMessage": {"Subject": "Invoice from " + name,
                               "Message": "Your invoice is attached.  Please remit payment at your earliest "
                                          "convenience.\nThank you for your business - we appreciate it very "
                                          "much.\n\nSincerely,\n" + name},
            "EstimateMessage": {"Subject": "Estimate from " + name,
                                "Message": "Please review the estimate below.  Feel free to contact us if you "
                                           "have any questions.\nWe look forward to working with you.\n\n"
                                           "Sincerely,\n" + name},
            "SalesReceiptMessage": {"Subject": "Sales Receipt from " + name,
                                    "Message": "Your sales receipt is attached.\nThank you for your business - "
                                               "we appreciate it very much.\n\nSincerely,\n" + name},
            "StatementMessage": {"Subject": "Statement from " + name,
                                 "Message": "Your statement is attached.  Please remit payment at your earliest "
                                            "convenience.\nThank you for your business - we appreciate it very "
                                            "much.\n\nSincerely,\n" + name}},
        "VendorAndPurchasesPrefs": {"TrackingByCustomer": True, "BillableExpenseTracking": True},
        "TimeTrackingPrefs": {"UseServices": True, "BillCustomers": True, "ShowBillRateToAll": False,
                              "WorkWeekStartDate": "Monday", "MarkTimeEntriesBillable": True},
        "TaxPrefs": {"UsingSalesTax": True, "TaxGroupCodeRef": {"value": "2"}},
        "CurrencyPrefs": {"MultiCurrencyEnabled": False, "HomeCurrency": {"value": "USD"}},
        "ReportPrefs": {"ReportBasis": "Accrual", "CalcAgingReportFromTxnDate": False},
        "OtherPrefs": {"NameValue": [{"Name": "SalesFormsPrefs.DefaultCustomerMessage",
                                      "Value": "Thank you for your business and have a great day!"},
                                     {"Name": "SalesFormsPrefs.DefaultItem", "Value": "1"},
                                     {"Name": "DTXCopyMemo", "Value": "false"},
                                     {"Name": "UncategorizedAssetAccountId", "Value": "35"},
                                     {"Name": "SalesFormsPrefs.SalesEmailBcc", "Value": "false"}]},
        "domain": "QBO", "sparse": False, "Id": "1", "SyncToken": "4", "MetaData": meta(0, 4)}]
    entities["Term"] = [
        {"Name": "Due on receipt", "Active": True, "Type": "STANDARD", "DueDays": 0, "domain": "QBO",
         "sparse": False, "Id": "1", "SyncToken": "0", "MetaData": meta(0)},
        {"Name": "Net 15", "Active": True, "Type": "STANDARD", "DueDays": 15, "domain": "QBO", "sparse": False,
         "Id": "2", "SyncToken": "0", "MetaData": meta(0)},
        {"Name": "Net 30", "Active": True, "Type": "STANDARD", "DueDays": 30, "domain": "QBO", "sparse": False,
         "Id": "3", "SyncToken": "0", "MetaData": meta(0)}]
    entities["TaxCode"] = [
        {"domain": "QBO", "sparse": False, "Id": "2", "SyncToken": "0", "MetaData": meta(0), "Name": "TAX",
         "Description": "Taxable", "Active": True, "Taxable": True, "TaxGroup": True,
         "SalesTaxRateList": {"TaxRateDetail": [{"TaxRateRef": {"value": "3", "name": "California"},
                                                 "TaxTypeApplicable": "TaxOnAmount", "TaxOrder": 0}]},
         "PurchaseTaxRateList": {"TaxRateDetail": []}},
        {"domain": "QBO", "sparse": False, "Id": "NON", "SyncToken": "0", "MetaData": meta(0), "Name": "NON",
         "Description": "Non-Taxable", "Taxable": False, "TaxGroup": False, "Active": True}]
    entities["TaxCode"] = [t for t in entities["TaxCode"] if t["Id"].isdigit()]
    entities["TaxRate"] = [{"domain": "QBO", "sparse": False, "Id": "3", "SyncToken": "0", "MetaData": meta(0),
                            "Name": "California", "Description": "Sales Tax", "Active": True, "RateValue": 8,
                            "AgencyRef": {"value": "1"}, "SpecialTaxType": "NONE", "DisplayType": "ReadOnly"}]
    entities["Account"] = [
        {"Name": "Checking", "SubAccount": False, "FullyQualifiedName": "Checking", "Active": True,
         "Classification": "Asset", "AccountType": "Bank", "AccountSubType": "Checking", "CurrentBalance": 1201,
         "CurrentBalanceWithSubAccounts": 1201, "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
         "domain": "QBO", "sparse": False, "Id": "35", "SyncToken": "0", "MetaData": meta(0)},
        {"Name": "Services", "SubAccount": False, "FullyQualifiedName": "Services", "Active": True,
         "Classification": "Revenue", "AccountType": "Income", "AccountSubType": "ServiceFeeIncome",
         "CurrentBalance": 0, "CurrentBalanceWithSubAccounts": 0,
         "CurrencyRef": {"value": "USD", "name": "United States Dollar"}, "domain": "QBO", "sparse": False,
         "Id": "1", "SyncToken": "0", "MetaData": meta(0)},
        {"Name": "Accounts Payable (A/P)", "SubAccount": False, "FullyQualifiedName": "Accounts Payable (A/P)",
         "Active": True, "Classification": "Liability", "AccountType": "Accounts Payable",
         "AccountSubType": "AccountsPayable", "CurrentBalance": 250, "CurrentBalanceWithSubAccounts": 250,
         "CurrencyRef": {"value": "USD", "name": "United States Dollar"}, "domain": "QBO", "sparse": False,
         "Id": "33", "SyncToken": "0", "MetaData": meta(0)},
        {"Name": "Utilities", "SubAccount": False, "FullyQualifiedName": "Utilities", "Active": True,
         "Classification": "Expense", "AccountType": "Expense", "AccountSubType": "Utilities",
         "CurrentBalance": 0, "CurrentBalanceWithSubAccounts": 0,
         "CurrencyRef": {"value": "USD", "name": "United States Dollar"}, "domain": "QBO", "sparse": False,
         "Id": "24", "SyncToken": "0", "MetaData": meta(0)}]
    items = [("Services", 1, 0, "Service"), ("Design", 4, 75, "Service"), ("Rock Fountain", 5, 275, "Inventory"),
             ("Installation", 7, 50, "Service"), ("Garden Rocks", 9, 22.5, "NonInventory")]
    entities["Item"] = [{"Name": n, "Description": n, "Active": True, "FullyQualifiedName": n, "Taxable": False,
                         "UnitPrice": p, "Type": t, "IncomeAccountRef": {"value": "1", "name": "Services"},
                         "PurchaseCost": 0, "TrackQtyOnHand": t == "Inventory", "domain": "QBO", "sparse": False,
                         "Id": str(i), "SyncToken": "0", "MetaData": meta(1)} for n, i, p, t in items]
    entities["Vendor"] = [
        {"BillAddr": {"Id": "30", "Line1": "42 Main St.", "City": "Middlefield", "CountrySubDivisionCode": "CA",
                      "PostalCode": "94303"}, "Balance": 250, "Vendor1099": False,
         "CurrencyRef": {"value": "USD", "name": "United States Dollar"}, "domain": "QBO", "sparse": False,
         "Id": "41", "SyncToken": "0", "MetaData": meta(2), "DisplayName": "Brosnahan Insurance Agency",
         "PrintOnCheckName": "Brosnahan Insurance Agency", "CompanyName": "Brosnahan Insurance Agency",
         "Active": True, "PrimaryPhone": {"FreeFormNumber": "(650) 555-9912"}},
        {"Balance": 0, "Vendor1099": True, "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
         "domain": "QBO", "sparse": False, "Id": "42", "SyncToken": "0", "MetaData": meta(2),
         "DisplayName": "Hall Properties", "PrintOnCheckName": "Hall Properties", "Active": True}]
    customers = [customer(n, 58 + n) for n in range(customer_count)]
    parent = customers[0]
    customers.append({"Taxable": False, "Job": True, "BillWithParent": True, "ParentRef": {"value": parent["Id"]},
                      "Level": 1, "Balance": 0, "BalanceWithJobs": 0,
                      "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
                      "PreferredDeliveryMethod": "Print", "domain": "QBO", "sparse": False,
                      "Id": str(58 + customer_count), "SyncToken": "0", "MetaData": meta(5),
                      "FullyQualifiedName": parent["DisplayName"] + ":Garden Project",
                      "DisplayName": "Garden Project", "PrintOnCheckName": "Garden Project", "Active": True})
    entities["Customer"] = customers

    def line(n, item, qty):
        iname, iid, price = item
        return {"Id": str(n), "LineNum": n, "Description": iname, "Amount": round(price * qty, 2),
                "DetailType": "SalesItemLineDetail",
                "SalesItemLineDetail": {"ItemRef": {"value": str(iid), "name": iname}, "UnitPrice": price,
                                        "Qty": qty, "TaxCodeRef": {"value": "NON"}}}

    def sale(kind, ident, doc, cust, lines, day):
        total = round(sum(l["Amount"] for l in lines), 2)
        t = {"domain": "QBO", "sparse": False, "Id": str(ident), "SyncToken": "0", "MetaData": meta(day),
             "DocNumber": doc, "TxnDate": stamp(day, 0, 0)[:10],
             "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
             "Line": lines + [{"Amount": total, "DetailType": "SubTotalLineDetail", "SubTotalLineDetail": {}}],
             "TxnTaxDetail": {"TotalTax": 0},
             "CustomerRef": {"value": cust["Id"], "name": cust["DisplayName"]}, "BillAddr": cust["BillAddr"],
             "TotalAmt": total, "ApplyTaxAfterDiscount": False, "PrintStatus": "NeedToPrint",
             "EmailStatus": "NotSet", "BillEmail": cust["PrimaryEmailAddr"]}
        if kind == "Invoice":
            t.update({"LinkedTxn": [], "DueDate": stamp(day + 28, 0, 0)[:10], "Balance": total, "AllowIPNPayment": False,
                      "AllowOnlinePayment": False, "AllowOnlineCreditCardPayment": False,
                      "AllowOnlineACHPayment": False})
        else:
            t["TxnStatus"] = "Pending"
        return t

    design, fountain, install, rocks = ("Design", 4, 75), ("Rock Fountain", 5, 275), ("Installation", 7, 50), \
        ("Garden Rocks", 9, 22.5)
    entities["Invoice"] = [
        sale("Invoice", 130, "1037", customers[1], [line(1, design, 4), line(2, install, 5)], 6),
        sale("Invoice", 131, "1038", customers[2], [line(1, fountain, 1), line(2, rocks, 8), line(3, install, 2)], 7),
        sale("Invoice", 132, "1039", customers[3], [line(1, design, 2)], 8)]
    entities["Estimate"] = [
        sale("Estimate", 140, "1001", customers[4], [line(1, design, 4), line(2, fountain, 1)], 9)]
    entities["Bill"] = [{"domain": "QBO", "sparse": False, "Id": "150", "SyncToken": "0", "MetaData": meta(10),
                         "TxnDate": stamp(10, 0, 0)[:10], "DueDate": stamp(38, 0, 0)[:10],
                         "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
                         "Line": [{"Id": "1", "LineNum": 1, "Description": "Monthly insurance", "Amount": 250,
                                   "DetailType": "AccountBasedExpenseLineDetail",
                                   "AccountBasedExpenseLineDetail": {"AccountRef": {"value": "24",
                                                                                    "name": "Utilities"},
                                                                     "BillableStatus": "NotBillable",
                                                                     "TaxCodeRef": {"value": "NON"}}}],
                         "VendorRef": {"value": "41", "name": "Brosnahan Insurance Agency"},
                         "APAccountRef": {"value": "33", "name": "Accounts Payable (A/P)"}, "TotalAmt": 250,
                         "Balance": 250}]
    entities["Payment"] = [{"domain": "QBO", "sparse": False, "Id": "160", "SyncToken": "0", "MetaData": meta(11),
                            "TxnDate": stamp(11, 0, 0)[:10], "TotalAmt": 100, "UnappliedAmt": 0,
                            "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
                            "CustomerRef": {"value": customers[3]["Id"], "name": customers[3]["DisplayName"]},
                            "DepositToAccountRef": {"value": "35"},
                            "Line": [{"Amount": 100, "LinkedTxn": [{"TxnId": "132", "TxnType": "Invoice"}]}],
                            "ProcessPayment": False}]
    entities["Invoice"][2]["Balance"] = round(entities["Invoice"][2]["TotalAmt"] - 100, 2)
    entities["Invoice"][2]["LinkedTxn"] = [{"TxnId": "160", "TxnType": "Payment"}]
    # A customer's balance is what its open invoices still ask (the emulator keeps it so from here on).
    for invoice in entities["Invoice"]:
        owner = next(c for c in customers if c["Id"] == invoice["CustomerRef"]["value"])
        owner["Balance"] = round(owner["Balance"] + invoice["Balance"], 2)
        owner["BalanceWithJobs"] = owner["Balance"]
    entities["Attachable"] = [{"FileName": "receipt.txt", "ContentType": "text/plain", "Size": 27,
                               "FileAccessUri": "/v3/company/%s/download/170" % realm, "domain": "QBO",
                               "sparse": False, "Id": "170", "SyncToken": "0", "MetaData": meta(12),
                               "AttachableRef": [{"EntityRef": {"value": "130", "type": "Invoice"},
                                                  "IncludeOnSend": False}], "Note": "Signed delivery receipt"}]
    files = {"170": {"fileName": "receipt.txt", "contentType": "text/plain", "text": "Delivered and signed, Bay 4."}}
    entities["Attachable"][0]["Size"] = len(files["170"]["text"])
    return {"environment": environment, "realmId": realm, "entities": entities, "files": files}


if __name__ == "__main__":
    for file, args in (("sandbox.json", ("sandbox", "123146096291789", "Sandbox Company US 1", 40)),
                       ("production.json", ("production", "9341452093841029", "Larkspur Garden Supply", 30))):
        with open(file, "w") as out:
            json.dump(company(*args), out, indent=1)
            out.write("\n")
