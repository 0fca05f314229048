// The period a report covers, from its start_date, end_date, report_date and date_macro parameters.
#pragma once

#include <string>

namespace qbo_emulator {

struct ReportPeriod {
  std::string start;  // "YYYY-MM-DD"
  std::string end;
  std::string macro;  // as the report's header names it ("this calendar year-to-date"), "" for dates given
};

// The period of `macro` (one of the service's date macros, letter case aside: Today, Yesterday, This Week,
// This Week-to-date, Last Week, This Month, This Month-to-date, Last Month, This Year, This Calendar Year,
// This Year-to-date, This Calendar Year-to-date, Last Year, Last Calendar Year, This Fiscal Year, This Fiscal
// Year-to-date, Last Fiscal Year; weeks start on Sunday, the fiscal year in January) around `today`
// ("YYYY-MM-DD"). False for a macro not among them.
bool macro_period(const std::string& macro, const std::string& today, ReportPeriod* period);

// True for a calendar date written "YYYY-MM-DD".
bool is_report_date(const std::string& text);

}  // namespace qbo_emulator
