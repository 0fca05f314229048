/*
 * Resolves each path of a parsed query step by step against the class and member tables, and tests
 * the literals compared with time members. check_query takes the SELECT fields first, then the
 * WHERE conditions, then the ORDERBY terms, and stops at the first refusal, so a query with
 * several mistakes reports just one. The fault is written only when the result is false.
 */
#include "tools/qbo-emulator/src/query_check.h"

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/known_members.h"

namespace qbo_emulator {

namespace {

// The member of `class_name` spelled `name` in any letter case, or "".
std::string member_named(const std::string& class_name, const std::string& name) {
  const std::vector<std::string>* members = known_members(class_name);
  if (!members) return "";
  for (const std::string& member : *members) {
    if (EqualsIgnoreAsciiCase(member, name)) return member;
  }
  return "";
}

// True when every step of `path` is a member of the class before it.
bool known_path(const std::string& entity, const std::string& path) {
  // "MetaData.CreateTime" finds MetaData in the entity, moves class_name to that member's class
  // and finds CreateTime there. An empty step, as after the dot of "MetaData.", finds no member,
  // so the path is refused.
  std::string class_name = entity;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    std::string member = member_named(class_name, step);
    if (member.empty()) return false;
    if (dot == std::string::npos) return true;
    // Asked with the table's spelling of the member, not the query's, so letter case does not
    // matter at this step either.
    const char* nested = member_class(member);
    if (!nested) return false;
    class_name = nested;
    start = dot + 1;
  }
}

// Dates and the times of MetaData and the like (CreateTime, LastUpdatedTime), by the last step's name.
bool is_time_path(const std::string& path) {
  std::string last = path.substr(path.rfind('.') == std::string::npos ? 0 : path.rfind('.') + 1);
  std::string lower = ToLowerAscii(last);
  bool time = lower.size() > 4 && lower.compare(lower.size() - 4, 4, "time") == 0;
  bool date = lower.size() > 4 && lower.compare(lower.size() - 4, 4, "date") == 0;
  return time || (date && !EqualsIgnoreAsciiCase(last, "WorkWeekStartDate"));
}

Fault not_queryable(const std::string& property) {
  return query_validation_fault("property '" + property + "' is not queryable");
}

}  // namespace

bool check_query(const std::string& entity, const Query& query, Fault* fault) {
  if (!known_members(entity)) return true;
  for (const std::string& field : query.fields) {
    if (!known_path(entity, field)) {
      *fault = not_queryable(field);
      return false;
    }
  }
  for (const Condition& condition : query.conditions) {
    if (!known_path(entity, condition.path)) {
      *fault = not_queryable(condition.path);
      return false;
    }
    // A LIKE pattern such as '2024-01%' is matched as text, so it need not parse.
    if (condition.op == CompareOp::kLike || !is_time_path(condition.path)) continue;
    for (const Literal& value : condition.values) {
      int64_t ms;
      // The parse is only a test and ms is dropped. Number and boolean literals are refused
      // without parsing.
      if (value.type != Literal::Type::kString || !parse_iso_time(value.text, Zone(0), &ms)) {
        *fault = query_validation_fault("'" + value.text + "' is not a valid date or time for property '" +
                                        condition.path + "'");
        return false;
      }
    }
  }
  for (const OrderTerm& term : query.order) {
    if (!known_path(entity, term.path)) {
      *fault = not_queryable(term.path);
      return false;
    }
  }
  return true;
}

}  // namespace qbo_emulator
