// The JSON text of the API's answers, with money written as the service writes it.
#pragma once

#include <jansson.h>

#include <string>

namespace qbo_emulator {

// The compact text of `value` (null: "null"), byte for byte what dump_json writes except for the money
// members: a number under the name "Amount", "TotalAmt", "Balance", "BalanceWithJobs", "TotalTax" or
// "Deposit", at any depth, is written with two decimals, rounded to the cent ("TotalAmt":100.00,
// "Amount":337.50, "Balance":-5.00), and a zero one as plain 0. Every other number keeps its plain form:
// "UnitPrice":75 and "UnitPrice":22.5, "Qty":4.5, "LineNum":1, counts and sizes.
//
// That is what the service's recorded answers show: nonzero Amount, TotalAmt and Balance always carry two
// decimals (also where the request sent 100.0 or the amount was figured from UnitPrice 75 times Qty 4.5),
// while voided and paid ones read 0, and TotalTax, Deposit and BalanceWithJobs, which the recordings only
// hold as zero, are the same kind of total. A money member that holds a string or an object is written as it
// is. Every answer that carries entities is written through here: stored records, query pages, batch items,
// change data capture and the tax service.
std::string write_answer_json(const json_t* value);

// True for the members written as money: "Amount", "TotalAmt", "Balance", "BalanceWithJobs", "TotalTax",
// "Deposit".
bool is_money_member(const char* name);

// The text of one money amount as described above ("100.00", "0"), from a Jansson integer or real.
std::string money_text(const json_t* number);

}  // namespace qbo_emulator
