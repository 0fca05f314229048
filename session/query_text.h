// The text of a query in the service's query language, built from its parts with no other state:
// "SELECT * FROM ENTITY[ WHERE a = x[ AND b = y …]][ ORDERBY …][ STARTPOSITION n][ MAXRESULTS n]".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The value inside a single-quoted literal: backslashes doubled first, then ' and " escaped with a
// backslash, so that no value can end the literal early.
std::string EscapeQueryString(const std::string& value);

enum class QueryValueType { kString, kReal, kBoolean };

// "real" and "boolean" name those types; any other name is a string.
QueryValueType QueryValueTypeNamed(const std::string& name);

struct QueryCondition {
  std::string field;  // a member path, "::" or "." between its names
  std::string op = "=";
  std::string value;
  QueryValueType type = QueryValueType::kString;  // the field's type
};

// The field as the query language writes it: every "::" turned into ".".
std::string QueryFieldPath(const std::string& field);

// The type the value is written as: a real that is not a plain decimal ("-12.50", no exponent) and a
// boolean that is not true or false (in any case) become strings, so that a value cannot add clauses.
QueryValueType WrittenValueType(const QueryCondition& condition);

// The value as written: a string as a quoted, escaped literal, a real or boolean as it is.
std::string QueryLiteral(const QueryCondition& condition);

// "SELECT * FROM " and the entity in upper case; the entity is not checked.
std::string QueryHead(const std::string& entity);

enum class ConditionPlacement {
  kSkipped,      // the query already names the field somewhere (a plain substring search): left as it is
  kStartsWhere,  // the query holds no "WHERE" (case-sensitive): " WHERE " and the condition
  kAppended,     // " AND " and the condition
};

// `query` with `condition` added after it, in `out`. The field's path is what is searched for and written.
ConditionPlacement AddQueryCondition(const std::string& query, const QueryCondition& condition,
                                     std::string* out);

// " STARTPOSITION n" unless the query already holds that word (in any case), then " MAXRESULTS n" likewise.
std::string WithPagingClauses(const std::string& query, int32_t startPosition, int32_t maxResults);

struct QueryOrder {
  std::string field;
  bool descending = false;
};

struct QueryParts {
  std::string entity;
  std::vector<QueryCondition> conditions;  // in order; see AddQueryCondition
  std::vector<QueryOrder> order;           // " ORDERBY a, b DESC" when not empty
  int32_t startPosition = 0;
  int32_t maxResults = 500;
};

struct BuiltQuery {
  std::string text;
  std::vector<QueryCondition> written;  // the conditions not skipped, with their paths and written types
  bool startWritten = false;
  bool maxWritten = false;
};

// The whole query, as the controller builds it condition by condition and pages it when it is sent.
BuiltQuery BuildQueryText(const QueryParts& parts);
