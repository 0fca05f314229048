/*
 * Builds query text by pure string work, with no shared state, so the same parts give the same
 * text. BuildQueryText starts from the head, adds the conditions one at a time through
 * AddQueryCondition, then the order, and pages last. Each condition's value passes through
 * QueryLiteral, which relies on WrittenValueType to decide between a bare value and a quoted,
 * escaped one.
 */
#include "session/query_text.h"

#include "platform/text/ascii.h"
#include "platform/text/replace.h"

namespace {

// Accepts an optional sign, at least one digit, then optionally a point with at least one digit
// after it. "-12.50" passes; "", "+", ".5", "12." and "1e5" do not, and neither does text with
// spaces, because the scan must end exactly at the end of the value.
bool IsPlainDecimal(const std::string& v) {
  size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  size_t digits = 0;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++digits;
  if (i < v.size() && v[i] == '.') {
    ++i;
    size_t fraction = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i, ++fraction;
    if (fraction == 0) return false;
  }
  return digits > 0 && i == v.size();
}

}  // namespace

std::string EscapeQueryString(const std::string& value) {
  std::string escaped = value;
  // Must stay first: O'Neil becomes O\'Neil, and doubling backslashes after that would give
  // O\\'Neil, where the quote is no longer escaped and ends the literal.
  text::ReplaceEvery(escaped, "\\", "\\\\");
  text::ReplaceEvery(escaped, "'", "\\'");
  text::ReplaceEvery(escaped, "\"", "\\\"");
  return escaped;
}

QueryValueType QueryValueTypeNamed(const std::string& name) {
  if (name == "real") return QueryValueType::kReal;
  if (name == "boolean") return QueryValueType::kBoolean;
  return QueryValueType::kString;
}

std::string QueryFieldPath(const std::string& field) {
  std::string path = field;
  text::ReplaceEvery(path, "::", ".");
  return path;
}

QueryValueType WrittenValueType(const QueryCondition& condition) {
  const std::string& value = condition.value;
  if (condition.type == QueryValueType::kReal && !IsPlainDecimal(value)) return QueryValueType::kString;
  if (condition.type == QueryValueType::kBoolean && ToLowerAscii(value) != "true" &&
      ToLowerAscii(value) != "false")
    return QueryValueType::kString;
  return condition.type;
}

std::string QueryLiteral(const QueryCondition& condition) {
  if (WrittenValueType(condition) == QueryValueType::kString)
    return "'" + EscapeQueryString(condition.value) + "'";
  return condition.value;
}

std::string QueryHead(const std::string& entity) {
  return "SELECT * FROM " + ToUpperAscii(entity);
}

ConditionPlacement AddQueryCondition(const std::string& query, const QueryCondition& condition,
                                     std::string* out) {
  // The search below needs the dotted form, since that is how earlier conditions were written into
  // the query.
  const std::string path = QueryFieldPath(condition.field);
  const std::string clause = path + " " + condition.op + " " + QueryLiteral(condition);
  if (query.find("WHERE") != std::string::npos) {
    if (query.find(path) != std::string::npos) {
      *out = query;
      return ConditionPlacement::kSkipped;
    }
    *out = query + " AND " + clause;
    return ConditionPlacement::kAppended;
  }
  *out = query + " WHERE " + clause;
  return ConditionPlacement::kStartsWhere;
}

// Running this on its own result changes nothing, as both words are then present.
std::string WithPagingClauses(const std::string& query, int32_t startPosition, int32_t maxResults) {
  std::string text = query;
  if (!ContainsIgnoringCase(text, "STARTPOSITION")) text += " STARTPOSITION " + std::to_string(startPosition);
  if (!ContainsIgnoringCase(text, "MAXRESULTS")) text += " MAXRESULTS " + std::to_string(maxResults);
  return text;
}

BuiltQuery BuildQueryText(const QueryParts& parts) {
  BuiltQuery built;
  built.text = QueryHead(parts.entity);
  for (const QueryCondition& condition : parts.conditions) {
    std::string next;
    if (AddQueryCondition(built.text, condition, &next) == ConditionPlacement::kSkipped) continue;
    built.text = next;
    // Records what was really sent: a real condition with value "abc" is listed as a string, its
    // value still unescaped.
    QueryCondition written = condition;
    written.field = QueryFieldPath(condition.field);
    written.type = WrittenValueType(condition);
    built.written.push_back(written);
  }
  for (size_t i = 0; i < parts.order.size(); ++i) {
    built.text += (i == 0 ? " ORDERBY " : ", ") + QueryFieldPath(parts.order[i].field);
    if (parts.order[i].descending) built.text += " DESC";
  }
  std::string paged = WithPagingClauses(built.text, parts.startPosition, parts.maxResults);
  // Searching from the old end of the text finds only a clause that paging has just appended, not
  // the same word earlier in the query.
  built.startWritten = paged.find(" STARTPOSITION ", built.text.size()) != std::string::npos;
  built.maxWritten = paged.find(" MAXRESULTS ", built.text.size()) != std::string::npos;
  built.text = paged;
  return built;
}
