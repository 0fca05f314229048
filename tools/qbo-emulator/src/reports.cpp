// GET …/reports/{name}: ProfitAndLoss, BalanceSheet and CustomerBalance, figured from the company's
// transactions and answered in the service's report shape (Header, Columns, Rows of sections and data).
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/api_router.h"
#include "tools/qbo-emulator/src/deserializer.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/report_period.h"

namespace qbo_emulator {

namespace {

// What read_request() makes of the query parameters; the row builders take their period, basis and
// customer filter from here.
struct ReportRequest {
  ReportPeriod period;
  bool cash = false;
  std::set<std::string> customers;  // empty: every customer
};

// Two decimals, with no negative zero: -0.004 prints as "-0.00" and is answered as "0.00".
std::string amount_text(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.2f", value + 0.0);
  return std::string(buffer) == "-0.00" ? "0.00" : buffer;
}

// A missing member, a null or a number written as a string counts as 0.
double number_of(const json_t* object, const char* key) {
  const json_t* v = json_object_get(object, key);
  return json_is_number(v) ? json_number_value(v) : 0.0;
}

// One cell of a row, as a new reference the caller must hand on or release. The "id" member is
// left out when `id` is empty.
json_t* col(const std::string& value, const std::string& id = "") {
  json_t* data = json_pack("{s:s}", "value", value.c_str());
  if (!id.empty()) json_object_set_new(data, "id", json_string(id.c_str()));
  return data;
}

// The "o" format hands both cells over to the row, so they must not be released here.
json_t* data_row(const std::string& name, const std::string& id, double amount) {
  return json_pack("{s:[o,o],s:s}", "ColData", col(name, id), col(amount_text(amount)), "type", "Data");
}

// A section: its header (none when `title` is empty), its rows, and its summary.
json_t* section(const std::string& title, json_t* rows, const std::string& total_title, double total,
                const std::string& group) {
  // Takes over `rows`, so the caller must not use or release it afterwards. A null `rows` makes a
  // section of a summary alone, as for Gross Profit.
  json_t* row = json_object();
  if (!title.empty())
    json_object_set_new(row, "Header", json_pack("{s:[o,o]}", "ColData", col(title), col("")));
  if (rows && json_array_size(rows)) {
    json_object_set_new(row, "Rows", json_pack("{s:o}", "Row", rows));
  } else if (rows) {
    // An empty array is not attached, so its reference has to be dropped here or it would leak.
    json_decref(rows);
  }
  json_object_set_new(row, "Summary",
                      json_pack("{s:[o,o]}", "ColData", col(total_title), col(amount_text(total))));
  json_object_set_new(row, "type", json_string("Section"));
  json_object_set_new(row, "group", json_string(group.c_str()));
  return row;
}

// Dates in "YYYY-MM-DD" form sort as text in calendar order, so plain string comparison is enough.
// Both ends are inclusive. With `from_start` false only the end counts, which is what balances and
// totals up to a date need.
bool in_period(const json_t* transaction, const ReportPeriod& period, bool from_start) {
  std::string date = string_member(transaction, "TxnDate");
  return (!from_start || date >= period.start) && date <= period.end;
}

// Only the reference on the transaction itself is compared, by its id as text; references on its
// lines are not looked at.
bool for_customers(const json_t* transaction, const ReportRequest& request) {
  return request.customers.empty() ||
         request.customers.count(string_member(json_object_get(transaction, "CustomerRef"), "value"));
}

// The share of a transaction that counts: all of it on the accrual basis, what has been paid on the cash
// basis.
double counted_share(const json_t* transaction, const std::string& entity, bool cash) {
  // Only invoices and bills can be partly paid here; sales receipts and purchases count in full on
  // either basis. On the cash basis an invoice of 200 with a Balance of 50 gives (200 - 50) / 200
  // = 0.75. A total of 0 gives 0 rather than a division by zero.
  if (!cash || (entity != "Invoice" && entity != "Bill")) return 1;
  double total = number_of(transaction, "TotalAmt");
  return total == 0 ? 0 : (total - number_of(transaction, "Balance")) / total;
}

// The result of figure(). Each amount goes into both members, so `total` stays the sum of
// `by_account`. The key "" gathers lines for which no account was found.
struct Amounts {
  std::map<std::string, double> by_account;  // account id → amount
  double total = 0;
};

// Falls back to the id itself when it does not parse or no account has it, so a row still gets a
// label.
std::string account_name(const Company& company, const std::string& id) {
  long long numeric;
  const Record* account = parse_entity_id(id, &numeric) ? company.find("Account", numeric) : nullptr;
  return account ? string_member(account->object.get(), "Name") : id;
}

// Income by the income account of each line's item (discounts taken off), or expenses by each line's
// account, of the transactions of `entities` in the period.
Amounts figure(const Company& company, const ReportRequest& request, bool income, bool from_start) {
  // Walks each live transaction that passes the period and customer filters and spreads its paid
  // share over its lines. The cash basis therefore still places a transaction by its TxnDate, not
  // by the day it was paid.
  Amounts amounts;
  for (const char* entity : income ? std::vector<const char*>{"Invoice", "SalesReceipt"}
                                   : std::vector<const char*>{"Bill", "Purchase"}) {
    const auto* table = company.table(entity);
    if (!table) continue;
    for (const auto& entry : *table) {
      const json_t* txn = entry.second.object.get();
      if (entry.second.deleted || !in_period(txn, request.period, from_start) || !for_customers(txn, request))
        continue;
      // One share is applied to every line. An invoice with a sale of 100, a discount of 10, a
      // TotalAmt of 90 and a Balance of 45 has share 0.5, so it adds 50 to the item's account and
      // -5 to the discount's, 45 in all.
      double share = counted_share(txn, entity, request.cash);
      size_t index;
      json_t* line;
      json_array_foreach(json_object_get(txn, "Line"), index, line) {
        std::string kind = string_member(line, "DetailType"), account;
        double amount = number_of(line, "Amount") * share;
        if (income && kind == "SalesItemLineDetail") {
          // A sales line names an item, not an account, so the income account is looked up through
          // the item record. An item that is not found leaves the account "", and the amount still
          // counts.
          long long item_id;
          const json_t* detail = json_object_get(line, "SalesItemLineDetail");
          const Record* item =
              parse_entity_id(string_member(json_object_get(detail, "ItemRef"), "value"), &item_id)
                  ? company.find("Item", item_id)
                  : nullptr;
          account =
              item ? string_member(json_object_get(item->object.get(), "IncomeAccountRef"), "value") : "";
        } else if (income && kind == "DiscountLineDetail") {
          account = string_member(
              json_object_get(json_object_get(line, "DiscountLineDetail"), "DiscountAccountRef"), "value");
          // Discount lines carry a positive Amount that lowers income, hence the change of sign.
          amount = -amount;
        } else if (!income && kind == "AccountBasedExpenseLineDetail") {
          account = string_member(
              json_object_get(json_object_get(line, "AccountBasedExpenseLineDetail"), "AccountRef"), "value");
        } else {
          // Lines of other kinds add to neither the accounts nor the total.
          continue;
        }
        amounts.by_account[account] += amount;
        amounts.total += amount;
      }
    }
  }
  return amounts;
}

// Rows follow the map's order, which compares ids as text: "10" comes before "9".
json_t* account_rows(const Company& company, const Amounts& amounts) {
  json_t* rows = json_array();
  for (const auto& entry : amounts.by_account) {
    std::string name = entry.first.empty() ? "Uncategorized" : account_name(company, entry.first);
    json_array_append_new(rows, data_row(name, entry.first, entry.second));
  }
  return rows;
}

// `*empty` tells whether any line was counted at all: amounts that cancel out to 0 still leave
// their account in the map, so such a report is not empty.
json_t* profit_and_loss_rows(const Company& company, const ReportRequest& request, bool* empty) {
  Amounts income = figure(company, request, true, true), expenses = figure(company, request, false, true);
  *empty = income.by_account.empty() && expenses.by_account.empty();
  double net = income.total - expenses.total;
  // No cost of goods is figured, so Gross Profit equals Total Income, and Net Operating Income
  // equals Net Income. Each section() result is a new reference that the array takes over.
  return json_pack(
      "[o,o,o,o,o]", section("Income", account_rows(company, income), "Total Income", income.total, "Income"),
      section("", nullptr, "Gross Profit", income.total, "GrossProfit"),
      section("Expenses", account_rows(company, expenses), "Total Expenses", expenses.total, "Expenses"),
      section("", nullptr, "Net Operating Income", net, "NetOperatingIncome"),
      section("", nullptr, "Net Income", net, "NetIncome"));
}

// What open invoices (or bills) dated by the period's end still ask; nothing on the cash basis.
double open_balance(const Company& company, const char* entity, const ReportRequest& request,
                    std::map<std::string, double>* by_customer = nullptr) {
  // The period's start is ignored, since an older invoice can still be open. When `by_customer` is
  // given, the same balances are also added up under each CustomerRef id; on the cash basis that
  // map stays untouched.
  double total = 0;
  if (request.cash) return 0;
  if (const auto* table = company.table(entity)) {
    for (const auto& entry : *table) {
      const json_t* txn = entry.second.object.get();
      if (entry.second.deleted || !in_period(txn, request.period, false) || !for_customers(txn, request))
        continue;
      double balance = number_of(txn, "Balance");
      total += balance;
      if (by_customer) (*by_customer)[string_member(json_object_get(txn, "CustomerRef"), "value")] += balance;
    }
  }
  return total;
}

// Returns the first live match in the table's order, or null. The pointer refers into the
// company's table, so it must not be kept past a change to it.
const Record* first_account_of_type(const Company& company, const char* type) {
  if (const auto* table = company.table("Account")) {
    for (const auto& entry : *table) {
      if (!entry.second.deleted && string_member(entry.second.object.get(), "AccountType") == type)
        return &entry.second;
    }
  }
  return nullptr;
}

// Assets are bank balances plus open invoices; against them stand open bills and equity. The bank
// balances are the accounts' CurrentBalance as stored, whatever the period. On the cash basis
// receivable and payable are both 0.
json_t* balance_sheet_rows(const Company& company, const ReportRequest& request, bool* empty) {
  json_t* banks = json_array();
  double bank_total = 0;
  if (const auto* table = company.table("Account")) {
    for (const auto& entry : *table) {
      const json_t* account = entry.second.object.get();
      if (entry.second.deleted || string_member(account, "AccountType") != "Bank") continue;
      double balance = number_of(account, "CurrentBalance");
      bank_total += balance;
      json_array_append_new(banks,
                            data_row(string_member(account, "Name"), std::to_string(entry.first), balance));
    }
  }
  double receivable = open_balance(company, "Invoice", request);
  double payable = open_balance(company, "Bill", request);
  const Record* ap = first_account_of_type(company, "Accounts Payable");
  // Net income is figured for the whole company, so the copy drops the customer filter; receivable
  // and payable above keep it. Passing false for `from_start` takes in everything up to the
  // period's end.
  ReportRequest to_date = request;
  to_date.customers.clear();
  double net_income =
      figure(company, to_date, true, false).total - figure(company, to_date, false, false).total;
  double assets = bank_total + receivable;
  // Retained earnings are whatever makes the two sides balance. With 1000 in the bank, 200
  // receivable, 300 payable and a net income of 500, assets are 1200 and retained is 1200 - 300 -
  // 500 = 400, so the other side also sums to 300 + 400 + 500 = 1200. Changing one of these terms
  // alone breaks that equality.
  double retained = assets - payable - net_income;
  *empty = false;
  // section() takes over `banks` here; with no bank accounts the array is released and only the
  // summary remains.
  json_t* current_assets = json_pack(
      "[o,o]", section("Bank Accounts", banks, "Total Bank Accounts", bank_total, "BankAccounts"),
      section("Accounts Receivable", json_pack("[o]", data_row("Accounts Receivable (A/R)", "", receivable)),
              "Total Accounts Receivable", receivable, "AR"));
  json_t* assets_section = section("ASSETS",
                                   json_pack("[o]", section("Current Assets", current_assets,
                                                            "Total Current Assets", assets, "CurrentAssets")),
                                   "TOTAL ASSETS", assets, "TotalAssets");
  // The row takes the name and id of the first payable account; without one it has a fixed label
  // and no id.
  json_t* payables = section(
      "Accounts Payable",
      json_pack("[o]", data_row(ap ? string_member(ap->object.get(), "Name") : "Accounts Payable (A/P)",
                                ap ? std::to_string(ap->id) : "", payable)),
      "Total Accounts Payable", payable, "AP");
  json_t* liabilities =
      section("Liabilities",
              json_pack("[o]", section("Current Liabilities", json_pack("[o]", payables),
                                       "Total Current Liabilities", payable, "CurrentLiabilities")),
              "Total Liabilities", payable, "Liabilities");
  json_t* equity = section(
      "Equity",
      json_pack("[o,o]", data_row("Retained Earnings", "", retained), data_row("Net Income", "", net_income)),
      "Total Equity", retained + net_income, "Equity");
  // The total is summed from its parts instead of copied from `assets`; it matches because of how
  // `retained` was derived.
  return json_pack(
      "[o,o]", assets_section,
      section("LIABILITIES AND EQUITY", json_pack("[o,o]", liabilities, equity),
              "TOTAL LIABILITIES AND EQUITY", payable + retained + net_income, "TotalLiabilitiesAndEquity"));
}

// One row per customer who still owes, then a grand total. On the cash basis open_balance() leaves
// the map empty, so only a total of 0.00 is answered.
json_t* customer_balance_rows(const Company& company, const ReportRequest& request, bool* empty) {
  std::map<std::string, double> by_customer;
  double total = open_balance(company, "Invoice", request, &by_customer);
  json_t* rows = json_array();
  for (const auto& entry : by_customer) {
    // Settled customers get no row; leaving them out does not alter the total, as they add 0 to
    // it.
    if (entry.second == 0) continue;
    long long id;
    const Record* customer = parse_entity_id(entry.first, &id) ? company.find("Customer", id) : nullptr;
    json_array_append_new(
        rows, data_row(customer ? string_member(customer->object.get(), "DisplayName") : entry.first,
                       entry.first, entry.second));
  }
  *empty = json_array_size(rows) == 0;
  // This row must come after `*empty` is set, since it would make the array non-empty every time.
  json_array_append_new(rows, json_pack("{s:{s:[o,o]},s:s,s:s}", "Summary", "ColData", col("TOTAL"),
                                        col(amount_text(total)), "type", "Section", "group", "GrandTotal"));
  return rows;
}

// `key` goes into the column's metadata under the name ColKey; the visible title may be empty.
json_t* column(const char* title, const char* type, const char* key) {
  return json_pack("{s:s,s:s,s:[{s:s,s:s}]}", "ColTitle", title, "ColType", type, "MetaData", "Name",
                   "ColKey", "Value", key);
}

// Reads the parameters; false with the fault naming the first one the report cannot take.
bool read_request(const httplib::Request& req, const std::string& today, bool as_of_date, ReportRequest* out,
                  Fault* fault) {
  std::string start = req.get_param_value("start_date"), end = req.get_param_value("end_date");
  // For a report as of a date, report_date replaces both start_date and end_date.
  if (as_of_date && req.has_param("report_date")) start = end = req.get_param_value("report_date");
  for (const char* name : {"start_date", "end_date", "report_date"}) {
    // Tests for presence, not for content, so a parameter given with an empty value is refused
    // too. All three are checked for every report, even where report_date is not used.
    if (req.has_param(name) && !is_report_date(req.get_param_value(name))) {
      *fault = request_not_parsed_fault(name);
      return false;
    }
  }
  std::string macro =
      req.has_param("date_macro") ? req.get_param_value("date_macro") : "This Fiscal Year-to-date";
  // Checked even when dates are given, because the macro's period supplies whichever end is
  // missing.
  if (!macro_period(macro, today, &out->period)) {
    *fault = request_not_parsed_fault("date_macro");
    return false;
  }
  // With today 2024-05-15 and only end_date=2024-03-31, the default macro supplies the start,
  // 2024-01-01. The macro name is cleared because the period is no longer the one it names, and
  // the header then leaves out DateMacro.
  if (!start.empty() || !end.empty()) {
    out->period.start = start.empty() ? out->period.start : start;
    out->period.end = end.empty() ? out->period.end : end;
    out->period.macro.clear();
  }
  std::string method = ToLowerAscii(req.get_param_value("accounting_method"));
  if (!method.empty() && method != "cash" && method != "accrual") {
    *fault = request_not_parsed_fault("accounting_method");
    return false;
  }
  // No method given means the accrual basis.
  out->cash = method == "cash";
  std::string columns = req.get_param_value("summarize_column_by");
  if (!columns.empty() && !EqualsIgnoreAsciiCase(columns, "Total")) {
    *fault = request_not_parsed_fault("summarize_column_by");
    return false;
  }
  std::string customers = req.get_param_value("customer");
  size_t at = 0;
  // Splits the list at commas and skips empty pieces: "3,,7" gives the ids 3 and 7. Repeats merge
  // in the set, and spaces are not trimmed. A list of commas alone leaves the set empty, which
  // means every customer.
  while (at < customers.size()) {
    size_t comma = customers.find(',', at);
    std::string id = customers.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!id.empty()) out->customers.insert(id);
    at = comma == std::string::npos ? customers.size() : comma + 1;
  }
  return true;
}

}  // namespace

// Resolves the report's name, reads the parameters, builds the rows and wraps them with header and
// columns. Both error returns come before any rows exist, so there is nothing to release on those
// paths.
ApiAnswer handle_report(EmulatorState& state, const Company& company, const std::string& name,
                        const httplib::Request& req, const std::string& relative,
                        const std::string& full_url) {
  // Read once, so that the answer's time and the today used for date macros come from the same
  // instant.
  int64_t now = state.clock.now_ms();
  std::string time = state.clock.format(now, true);
  // Letter case in the URL is ignored; the spelling chosen here is what the header shows and the
  // comparisons below rely on.
  std::string report = EqualsIgnoreAsciiCase(name, "ProfitAndLoss")     ? "ProfitAndLoss"
                       : EqualsIgnoreAsciiCase(name, "BalanceSheet")    ? "BalanceSheet"
                       : EqualsIgnoreAsciiCase(name, "CustomerBalance") ? "CustomerBalance"
                                                                        : "";
  if (report.empty()) return fault_answer(unknown_resource_fault(relative, full_url), time);
  ReportRequest request;
  Fault fault;
  if (!read_request(req, state.clock.format_date(now), report == "CustomerBalance", &request, &fault))
    return fault_answer(fault, time);
  bool empty = false;
  json_t* rows = report == "ProfitAndLoss"  ? profit_and_loss_rows(company, request, &empty)
                 : report == "BalanceSheet" ? balance_sheet_rows(company, request, &empty)
                                            : customer_balance_rows(company, request, &empty);
  JsonPtr header(json_object());
  json_object_set_new(header.get(), "Time", json_string(state.clock.format(now).c_str()));
  json_object_set_new(header.get(), "ReportName", json_string(report.c_str()));
  if (!request.period.macro.empty())
    json_object_set_new(header.get(), "DateMacro", json_string(request.period.macro.c_str()));
  json_object_set_new(header.get(), "ReportBasis", json_string(request.cash ? "Cash" : "Accrual"));
  json_object_set_new(header.get(), "StartPeriod", json_string(request.period.start.c_str()));
  json_object_set_new(header.get(), "EndPeriod", json_string(request.period.end.c_str()));
  json_object_set_new(header.get(), "SummarizeColumnsBy", json_string("Total"));
  json_object_set_new(header.get(), "Currency", json_string("USD"));
  json_object_set_new(header.get(), "Option",
                      json_pack("[{s:s,s:s},{s:s,s:s}]", "Name", "AccountingStandard", "Value", "GAAP",
                                "Name", "NoReportData", "Value", empty ? "true" : "false"));
  bool by_customer = report == "CustomerBalance";
  // "O" adds a reference to the header, which its JsonPtr still releases on return. The columns
  // and `rows` go in with "o", which hands them over, so `rows` must not be released separately.
  JsonPtr answer(
      json_pack("{s:O,s:{s:[o,o]},s:{s:o}}", "Header", header.get(), "Columns", "Column",
                column("", by_customer ? "Customer" : "Account", by_customer ? "Customer" : "account"),
                column("Total", "Money", by_customer ? "Total" : "total"), "Rows", "Row", rows));
  ApiAnswer out;
  out.body = dump_json(answer.get());
  out.report = true;
  return out;
}

}  // namespace qbo_emulator
