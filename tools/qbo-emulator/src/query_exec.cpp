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
// Queries whose description is longer are run without keeping their rows.
constexpr size_t kLongestKeptQuery = 4096;
// Room left after a page for the envelope its caller closes it with (the time, a bId), so that closing it
// does not copy the page again.
constexpr size_t kEnvelopeRoom = 128;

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

int compare_digits(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

int compare_lowered(const std::string& la, const std::string& lb) {
  return la < lb ? -1 : la > lb ? 1 : 0;
}

template <typename T>
int compare_plain(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// A query literal with what comparing members with it takes, worked out once per query instead of once
// per row.
struct PreparedLiteral {
  PreparedLiteral(const std::string& literal, bool literal_is_boolean, const Zone& zone)
      : text(literal),
        boolean(literal_is_boolean),
        true_word(EqualsIgnoreAsciiCase(literal, "true")),
        false_word(EqualsIgnoreAsciiCase(literal, "false")),
        number(parse_number(literal, &number_value)),
        whole(is_whole_number(literal)),
        digits(whole ? significant_digits(literal) : ""),
        time(literal.size() >= 10 && parse_iso_time(literal, zone, &instant)),
        lower(ToLowerAscii(literal)) {}

  std::string text;
  bool boolean;  // the literal was written as a boolean
  bool true_word;
  bool false_word;
  double number_value = 0;
  bool number;
  bool whole;
  std::string digits;
  int64_t instant = 0;
  bool time;
  std::string lower;
};

// compare_value with a prepared literal; `text` is scratch space.
int compare_prepared(const json_t* member, const PreparedLiteral& literal, const Zone& zone,
                     std::string* text) {
  if (json_is_boolean(member) || literal.boolean) {
    bool want;
    if (literal.true_word) {
      want = true;
    } else if (literal.false_word) {
      want = false;
    } else {
      return 2;
    }
    bool have;
    if (json_is_boolean(member)) {
      have = json_is_true(member);
    } else {
      if (!member_text(member, text) ||
          !(EqualsIgnoreAsciiCase(*text, "true") || EqualsIgnoreAsciiCase(*text, "false")))
        return 2;
      have = EqualsIgnoreAsciiCase(*text, "true");
    }
    return have == want ? 0 : (have ? 1 : -1);
  }
  if (json_is_number(member))
    return literal.number ? sign(json_number_value(member) - literal.number_value) : 2;
  if (!member_text(member, text)) return 2;
  // Ids are whole numbers of up to 19 digits, more than a double tells apart: compared digit by digit.
  if (literal.whole && is_whole_number(*text))
    return compare_digits(significant_digits(*text), literal.digits);
  double member_number;
  if (literal.number && parse_number(*text, &member_number))
    return sign(member_number - literal.number_value);
  int64_t instant;
  if (literal.time && text->size() >= 10 && parse_iso_time(*text, zone, &instant))
    return compare_plain(instant, literal.instant);
  return compare_lowered(ToLowerAscii(*text), literal.lower);
}

// '%' matches any run of characters; both are in lower case already.
bool like_match_lowered(const std::string& t, const std::string& p) {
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

struct PreparedCondition {
  PreparedCondition(const Condition& condition, const Zone& zone)
      : op(condition.op), path(path_names(condition.path)) {
    for (const Literal& value : condition.values)
      values.emplace_back(value.text, value.type == Literal::Type::kBoolean, zone);
  }

  CompareOp op;
  std::vector<std::string> path;
  std::vector<PreparedLiteral> values;  // one, or the list of IN
};

bool matches(const json_t* object, const PreparedCondition& condition, const Zone& zone, std::string* text) {
  const json_t* member = find_path(object, condition.path);
  if (!member || json_is_null(member)) return false;
  if (condition.op == CompareOp::kLike)
    return member_text(member, text) && like_match_lowered(ToLowerAscii(*text), condition.values[0].lower);
  if (condition.op == CompareOp::kIn) {
    for (const PreparedLiteral& value : condition.values) {
      if (compare_prepared(member, value, zone, text) == 0) return true;
    }
    return false;
  }
  int c = compare_prepared(member, condition.values[0], zone, text);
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

// What ORDERBY compares one row by for one term, read once per row instead of once per comparison.
struct OrderKey {
  enum class Kind : unsigned char { kMissing, kNumber, kBoolean, kText, kOther };

  OrderKey(const json_t* member, const Zone& zone) {
    if (!member) return;
    if (json_is_number(member)) {
      kind = Kind::kNumber;
      number_value = json_number_value(member);
      return;
    }
    if (json_is_boolean(member)) {
      kind = Kind::kBoolean;
      truth = json_is_true(member);
      return;
    }
    std::string text;
    if (!member_text(member, &text)) {
      kind = Kind::kOther;
      return;
    }
    kind = Kind::kText;
    whole = is_whole_number(text);
    if (whole) digits = significant_digits(text);
    number = parse_number(text, &number_value);
    time = text.size() >= 10 && parse_iso_time(text, zone, &instant);
    lower = ToLowerAscii(text);
  }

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

// Orders two members for ORDERBY: missing values first, then numbers, times and text as in WHERE, where
// the first is compared with the second's text as a literal.
int compare_keys(const OrderKey& a, const OrderKey& b) {
  using Kind = OrderKey::Kind;
  if (a.kind == Kind::kMissing || b.kind == Kind::kMissing)
    return (a.kind != Kind::kMissing ? 1 : 0) - (b.kind != Kind::kMissing ? 1 : 0);
  if (a.kind == Kind::kNumber && b.kind == Kind::kNumber) return sign(a.number_value - b.number_value);
  if (a.kind == Kind::kBoolean && b.kind == Kind::kBoolean) return (a.truth ? 1 : 0) - (b.truth ? 1 : 0);
  if (a.kind != Kind::kText || b.kind != Kind::kText) return 0;
  if (a.whole && b.whole) return compare_digits(a.digits, b.digits);
  if (a.number && b.number) return sign(a.number_value - b.number_value);
  if (a.time && b.time) return compare_plain(a.instant, b.instant);
  return compare_lowered(a.lower, b.lower);
}

bool has_active_condition(const Query& query) {
  for (const Condition& c : query.conditions) {
    if (EqualsIgnoreAsciiCase(c.path, "Active")) return true;
  }
  return false;
}

void add_part(std::string* key, const std::string& part) {
  *key += std::to_string(part.size());
  *key += ':';
  *key += part;
}

// Everything that chooses and orders a query's rows, and nothing else (not its fields, start or size).
std::string rows_key(const EntityInfo& info, const Query& query, bool skip_inactive) {
  std::string key;
  add_part(&key, info.name);
  key += skip_inactive ? 'I' : 'A';
  for (const Condition& c : query.conditions) {
    key += 'W';
    add_part(&key, c.path);
    key += std::to_string(static_cast<int>(c.op)) + ":" + std::to_string(c.values.size());
    for (const Literal& value : c.values) {
      key += std::to_string(static_cast<int>(value.type));
      key += value.boolean ? 't' : 'f';
      add_part(&key, value.text);
    }
  }
  for (const OrderTerm& term : query.order) {
    key += term.descending ? 'D' : 'O';
    add_part(&key, term.path);
  }
  return key;
}

// The live rows of `info` that the query's conditions choose, in its order (by id without ORDERBY).
QueryCache::Rows select_rows(const Company& company, const EntityInfo& info, const Query& query,
                             bool skip_inactive, const Zone& zone) {
  QueryCache::Rows rows;
  const auto* table = company.table(info.name);
  if (!table) return rows;
  std::vector<PreparedCondition> conditions;
  for (const Condition& c : query.conditions) conditions.emplace_back(c, zone);
  std::string text;
  rows.reserve(table->size());
  for (const auto& entry : *table) {
    const Record& record = entry.second;
    if (record.deleted || (skip_inactive && record.inactive)) continue;
    bool ok = true;
    for (const PreparedCondition& c : conditions) {
      if (!matches(record.object.get(), c, zone, &text)) {
        ok = false;
        break;
      }
    }
    if (ok) rows.push_back(&record);
  }
  if (query.order.empty()) return rows;
  const size_t terms = query.order.size();
  std::vector<OrderKey> keys;
  keys.reserve(rows.size() * terms);
  std::vector<std::vector<std::string>> paths;
  for (const OrderTerm& term : query.order) paths.push_back(path_names(term.path));
  for (const Record* row : rows) {
    for (const auto& path : paths) keys.emplace_back(find_path(row->object.get(), path), zone);
  }
  // The rows' places, sorted: the same comparisons in the same sequence as sorting the rows themselves.
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t t = 0; t < terms; ++t) {
      int c = compare_keys(keys[a * terms + t], keys[b * terms + t]);
      if (c != 0) return query.order[t].descending ? c > 0 : c < 0;
    }
    return false;
  });
  QueryCache::Rows sorted;
  sorted.reserve(rows.size());
  for (size_t i : order) sorted.push_back(rows[i]);
  return sorted;
}

void project(const json_t* object, const std::vector<std::string>& fields, std::string* out) {
  JsonPtr projected(json_object());
  json_object_set_new(projected.get(), "domain", json_string("QBO"));
  json_object_set_new(projected.get(), "sparse", json_true());
  for (const char* fixed : {"Id", "SyncToken", "MetaData"}) {
    if (json_t* v = json_object_get(object, fixed)) json_object_set(projected.get(), fixed, v);
  }
  const char* name;
  json_t* v;
  json_object_foreach(const_cast<json_t*>(object), name, v) {
    for (const std::string& field : fields) {
      if (EqualsIgnoreAsciiCase(name, field)) json_object_set(projected.get(), name, v);
    }
  }
  *out += write_answer_json(projected.get());
}

}  // namespace

int compare_value(const json_t* member, const std::string& literal, bool literal_is_boolean,
                  const Zone& zone) {
  std::string text;
  return compare_prepared(member, PreparedLiteral(literal, literal_is_boolean, zone), zone, &text);
}

bool like_match(const std::string& text, const std::string& pattern) {
  return like_match_lowered(ToLowerAscii(text), ToLowerAscii(pattern));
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
  std::string key = rows_key(*info, query, skip_inactive);
  QueryCache& cache = company.query_cache();
  const QueryCache::Rows* kept = cache.find(key, company.revision());
  QueryCache::Rows chosen;
  if (!kept) {
    chosen = select_rows(company, *info, query, skip_inactive, zone);
    kept =
        key.size() <= kLongestKeptQuery ? &cache.keep(key, company.revision(), std::move(chosen)) : &chosen;
  }
  const QueryCache::Rows& rows = *kept;
  std::string& out = *query_response;
  if (query.count) {
    out += "{\"totalCount\":" + std::to_string(rows.size()) + "}";
    return true;
  }
  long long start = query.start_position < 1 ? 1 : query.start_position;
  long long first = start - 1;
  long long available = static_cast<long long>(rows.size()) - first;
  long long take = std::min(available, query.max_results);
  if (take <= 0) {
    out += "{}";
    return true;
  }
  auto page_begin = rows.begin() + first;
  auto page_end = page_begin + take;
  size_t page_bytes = 0;
  if (query.fields.empty()) {
    for (auto row = page_begin; row != page_end; ++row) page_bytes += (*row)->text.size() + 1;
  }
  size_t needed = out.size() + page_bytes + std::char_traits<char>::length(info->name) + 64 + kEnvelopeRoom;
  // Grown at least twofold, so that pages appended one after another (a batch) are not copied over and over.
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  out += "{\"";
  out += info->name;
  out += "\":[";
  for (auto row = page_begin; row != page_end; ++row) {
    if (row != page_begin) out += ',';
    if (query.fields.empty()) {
      out += (*row)->text;
    } else {
      project((*row)->object.get(), query.fields, &out);
    }
  }
  out += "],\"startPosition\":";
  out += std::to_string(start);
  out += ",\"maxResults\":";
  out += std::to_string(take);
  out += '}';
  return true;
}

}  // namespace qbo_emulator
