#include "tools/qbo-emulator/src/query_exec.h"

#include <algorithm>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/query_check.h"
#include "tools/qbo-emulator/src/query_language.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

constexpr long long kMaxResultsLimit = 1000;

// The text a member compares by: strings as they are, references ({"value":…}) by their value.
bool member_text(const json_t* member, std::string* text) {
  if (json_is_object(member)) member = json_object_get(member, "value");
  if (json_is_string(member)) {
    text->assign(json_string_value(member), json_string_length(member));
    return true;
  }
  return false;
}

int sign(double d) {
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

bool is_whole_number(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The digits of a whole number without its leading zeros ("0" for zero).
std::string significant_digits(const std::string& digits) {
  size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

int compare_text(const std::string& a, const std::string& b) {
  std::string la = ToLowerAscii(a), lb = ToLowerAscii(b);
  return la < lb ? -1 : la > lb ? 1 : 0;
}

bool matches(const json_t* object, const Condition& condition, const Zone& zone) {
  const json_t* member = find_path(object, condition.path);
  if (!member || json_is_null(member)) return false;
  if (condition.op == CompareOp::kLike) {
    std::string text;
    return member_text(member, &text) && like_match(text, condition.values[0].text);
  }
  if (condition.op == CompareOp::kIn) {
    for (const Literal& value : condition.values) {
      if (compare_value(member, value.text, value.type == Literal::Type::kBoolean, zone) == 0) return true;
    }
    return false;
  }
  const Literal& value = condition.values[0];
  int c = compare_value(member, value.text, value.type == Literal::Type::kBoolean, zone);
  if (c == 2) return false;
  switch (condition.op) {
    case CompareOp::kEq:
      return c == 0;
    case CompareOp::kLt:
      return c < 0;
    case CompareOp::kGt:
      return c > 0;
    case CompareOp::kLe:
      return c <= 0;
    case CompareOp::kGe:
      return c >= 0;
    default:
      return false;
  }
}

// Orders two members for ORDERBY: missing values first, then numbers, times and text as in WHERE.
int compare_members(const json_t* a, const json_t* b, const Zone& zone) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  if (json_is_number(a) && json_is_number(b)) return sign(json_number_value(a) - json_number_value(b));
  if (json_is_boolean(a) && json_is_boolean(b)) return (json_is_true(a) ? 1 : 0) - (json_is_true(b) ? 1 : 0);
  std::string ta, tb;
  if (!member_text(a, &ta) || !member_text(b, &tb)) return 0;
  return compare_value(a, tb, false, zone) == 2 ? compare_text(ta, tb) : compare_value(a, tb, false, zone);
}

bool has_active_condition(const Query& query) {
  for (const Condition& c : query.conditions) {
    if (EqualsIgnoreAsciiCase(c.path, "Active")) return true;
  }
  return false;
}

std::string project(const json_t* object, const std::vector<std::string>& fields) {
  JsonPtr out(json_object());
  json_object_set_new(out.get(), "domain", json_string("QBO"));
  json_object_set_new(out.get(), "sparse", json_true());
  for (const char* fixed : {"Id", "SyncToken", "MetaData"}) {
    if (json_t* v = json_object_get(object, fixed)) json_object_set(out.get(), fixed, v);
  }
  const char* name;
  json_t* v;
  json_object_foreach(const_cast<json_t*>(object), name, v) {
    for (const std::string& field : fields) {
      if (EqualsIgnoreAsciiCase(name, field)) json_object_set(out.get(), name, v);
    }
  }
  return write_answer_json(out.get());
}

}  // namespace

int compare_value(const json_t* member, const std::string& literal, bool literal_is_boolean,
                  const Zone& zone) {
  if (json_is_boolean(member) || literal_is_boolean) {
    bool want;
    if (EqualsIgnoreAsciiCase(literal, "true")) {
      want = true;
    } else if (EqualsIgnoreAsciiCase(literal, "false")) {
      want = false;
    } else {
      return 2;
    }
    bool have;
    if (json_is_boolean(member)) {
      have = json_is_true(member);
    } else {
      std::string text;
      if (!member_text(member, &text) ||
          !(EqualsIgnoreAsciiCase(text, "true") || EqualsIgnoreAsciiCase(text, "false")))
        return 2;
      have = EqualsIgnoreAsciiCase(text, "true");
    }
    return have == want ? 0 : (have ? 1 : -1);
  }
  double lit_number;
  bool lit_is_number = parse_number(literal, &lit_number);
  if (json_is_number(member)) return lit_is_number ? sign(json_number_value(member) - lit_number) : 2;
  std::string text;
  if (!member_text(member, &text)) return 2;
  // Ids are whole numbers of up to 19 digits, more than a double tells apart: compared digit by digit.
  if (is_whole_number(text) && is_whole_number(literal)) {
    std::string a = significant_digits(text), b = significant_digits(literal);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
  }
  double member_number;
  if (lit_is_number && parse_number(text, &member_number)) return sign(member_number - lit_number);
  int64_t t1, t2;
  if (text.size() >= 10 && literal.size() >= 10 && parse_iso_time(text, zone, &t1) &&
      parse_iso_time(literal, zone, &t2))
    return t1 < t2 ? -1 : t1 > t2 ? 1 : 0;
  return compare_text(text, literal);
}

bool like_match(const std::string& text, const std::string& pattern) {
  std::string t = ToLowerAscii(text), p = ToLowerAscii(pattern);
  size_t ti = 0, pi = 0, star = std::string::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '%') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  return pi == p.size();
}

bool run_query(const Company& company, const std::string& text, const Zone& zone, std::string* query_response,
               Fault* fault) {
  Query query;
  if (!parse_query(text, &query, fault)) return false;
  const EntityInfo* info = find_entity(query.entity);
  if (!info) {
    *fault = query_validation_fault("invalid context declaration: " + query.entity);
    return false;
  }
  if (!check_query(info->name, query, fault)) return false;
  if (query.max_results > kMaxResultsLimit) {
    *fault =
        query_validation_fault("value " + std::to_string(query.max_results) +
                               " is too large. Max allowed value is " + std::to_string(kMaxResultsLimit));
    return false;
  }
  bool skip_inactive = info->kind == EntityKind::kNameList && !has_active_condition(query);
  std::vector<const Record*> rows;
  if (const auto* table = company.table(info->name)) {
    for (const auto& entry : *table) {
      const Record& record = entry.second;
      if (record.deleted) continue;
      if (skip_inactive && json_is_false(json_object_get(record.object.get(), "Active"))) continue;
      bool ok = true;
      for (const Condition& c : query.conditions) {
        if (!matches(record.object.get(), c, zone)) {
          ok = false;
          break;
        }
      }
      if (ok) rows.push_back(&record);
    }
  }
  if (query.count) {
    *query_response = "{\"totalCount\":" + std::to_string(rows.size()) + "}";
    return true;
  }
  if (!query.order.empty()) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Record* a, const Record* b) {
      for (const OrderTerm& term : query.order) {
        int c = compare_members(find_path(a->object.get(), term.path), find_path(b->object.get(), term.path),
                                zone);
        if (c != 0) return term.descending ? c > 0 : c < 0;
      }
      return false;
    });
  }
  long long start = query.start_position < 1 ? 1 : query.start_position;
  long long first = start - 1;
  long long available = static_cast<long long>(rows.size()) - first;
  long long take = std::min(available, query.max_results);
  if (take <= 0) {
    *query_response = "{}";
    return true;
  }
  std::string out;
  out.reserve(static_cast<size_t>(take) * (rows[static_cast<size_t>(first)]->text.size() + 16) + 64);
  out += "{\"";
  out += info->name;
  out += "\":[";
  for (long long i = 0; i < take; ++i) {
    if (i) out += ',';
    const Record* record = rows[static_cast<size_t>(first + i)];
    out += query.fields.empty() ? record->text : project(record->object.get(), query.fields);
  }
  out += "],\"startPosition\":" + std::to_string(start) + ",\"maxResults\":" + std::to_string(take) + "}";
  *query_response = out;
  return true;
}

}  // namespace qbo_emulator
