// The service's query language: SELECT … FROM … [WHERE …] [ORDERBY …] [STARTPOSITION n] [MAXRESULTS n].
#pragma once

#include <string>
#include <vector>

#include "tools/qbo-emulator/src/faults.h"

namespace qbo_emulator {

enum class CompareOp { kEq, kLt, kGt, kLe, kGe, kLike, kIn };

struct Literal {
  enum class Type { kString, kNumber, kBoolean } type = Type::kString;
  std::string text;  // the string's content (escapes resolved) or the number as written
  bool boolean = false;
};

struct Condition {
  std::string path;  // dotted member path as written
  CompareOp op = CompareOp::kEq;
  std::vector<Literal> values;  // one, or the list of IN
};

struct OrderTerm {
  std::string path;
  bool descending = false;
};

struct Query {
  std::string entity;               // as written
  bool count = false;               // SELECT count(*)
  std::vector<std::string> fields;  // empty for *
  std::vector<Condition> conditions;
  std::vector<OrderTerm> order;
  long long start_position = 1;
  long long max_results = 100;
};

// Parses `text`. On a syntax error returns false with the QueryParserError fault.
bool parse_query(const std::string& text, Query* query, Fault* fault);

}  // namespace qbo_emulator
