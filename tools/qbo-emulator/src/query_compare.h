// How WHERE and ORDERBY compare: a member with a query literal, and two rows' members with each other.
// What a comparison takes from the literal or the member is worked out once, a prepared condition per query
// and an order key per row, not once per comparison.
#pragma once

#include <jansson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/query_language.h"

namespace qbo_emulator {

// A query literal with what comparing members with it takes.
struct PreparedLiteral {
  PreparedLiteral(const std::string& literal, bool literal_is_boolean, const Zone& zone);

  std::string text;
  bool boolean;  // written as a boolean
  bool true_word;
  bool false_word;
  double number_value = 0;
  bool number;  // the text is a number: number_value
  bool whole;   // the text is a whole number: its significant digits
  std::string digits;
  int64_t instant = 0;
  bool time;  // the text is a date or time: instant
  std::string lower;
};

struct PreparedCondition {
  PreparedCondition(const Condition& condition, const Zone& zone);

  CompareOp op;
  std::vector<std::string> path;        // path_names of the condition's path
  std::vector<PreparedLiteral> values;  // one, or the list of IN
};

// True when `object` has the condition's member and it compares as the condition asks; `scratch` is room
// for a member's text, reused from row to row.
bool matches(const json_t* object, const PreparedCondition& condition, const Zone& zone,
             std::string* scratch);

// What ORDERBY compares one row by for one term.
struct OrderKey {
  enum class Kind : unsigned char { kMissing, kNumber, kBoolean, kText, kOther };

  // `member` is the row's member at the term's path, null when it has none.
  OrderKey(const json_t* member, const Zone& zone);

  Kind kind = Kind::kMissing;  // kText: a string, or a reference by its value
  bool truth = false;
  bool whole = false;
  bool number = false;  // kText: the text is a number
  bool time = false;
  double number_value = 0;  // kNumber, or kText that is a number
  int64_t instant = 0;
  std::string digits;
  std::string lower;
};

// Orders two rows' members for ORDERBY: missing members first, then numbers, times and text as in WHERE,
// the first compared with the second's text as a literal; members of kinds that do not compare are equal.
// Returns <0, 0 or >0.
int compare_keys(const OrderKey& a, const OrderKey& b);

// Compares a stored member with a query literal the way the service's WHERE does: numbers as numbers, times
// as instants, text without regard to case. Returns <0, 0, >0, or 2 when the two cannot be compared.
int compare_value(const json_t* member, const std::string& literal, bool literal_is_boolean,
                  const Zone& zone);

// '%' matches any run of characters; the comparison ignores case.
bool like_match(const std::string& text, const std::string& pattern);

}  // namespace qbo_emulator
