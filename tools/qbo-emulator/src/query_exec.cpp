/*
 * Answers one query in stages: parse the text, find the entity, check paths and size, choose and
 * order the rows, then append a count or a page. All refusals come before anything is appended, so
 * a failed query leaves the response as it was. The chosen rows are pointers to the company's
 * records, looked up in its query cache by rows_key and the entity's revision; select_rows runs
 * only when the cache has none. Paging and field selection are applied afterwards to that list,
 * which is why they are not part of the key.
 */
#include "tools/qbo-emulator/src/query_exec.h"

#include <algorithm>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/query_check.h"
#include "tools/qbo-emulator/src/query_compare.h"
#include "tools/qbo-emulator/src/query_language.h"

namespace qbo_emulator {

namespace {

constexpr long long kMaxResultsLimit = 1000;
// Queries whose description is longer are run without keeping their rows.
constexpr size_t kLongestKeptQuery = 4096;
// Room left after a page for the envelope its caller closes it with (the time, a bId), so that closing it
// does not copy the page again.
constexpr size_t kEnvelopeRoom = 128;

bool has_active_condition(const Query& query) {
  for (const Condition& c : query.conditions) {
    // Any condition on Active counts, even Active = true: the query then decides for itself which
    // rows to see.
    if (EqualsIgnoreAsciiCase(c.path, "Active")) return true;
  }
  return false;
}

// The length in front keeps neighbouring parts apart: "ab","c" gives "2:ab1:c" and "a","bc" gives
// "1:a2:bc". Without it, text inside a literal could make two different queries share a key.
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
    // Paths and literals go in as written, so "Id" and "id" make separate keys. That costs another
    // selection but does not change the rows.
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
  // An entity without a table gives no rows, not a fault.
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
    // The address of the company's own record, not a copy, so the list is usable only while that
    // record stays in place.
    if (ok) rows.push_back(&record);
  }
  if (query.order.empty()) return rows;
  const size_t terms = query.order.size();
  // One flat list: the key of row r for term t is at r * terms + t, so with two terms row 3 has
  // places 6 and 7.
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
      // Descending flips the test for this term instead of reversing the list, so rows equal in
      // all terms keep the table's order in both directions. It also puts rows without the member
      // last.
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
    // json_object_set takes its own reference, so the stored value is shared and not copied, and
    // outlives the temporary object.
    if (json_t* v = json_object_get(object, fixed)) json_object_set(projected.get(), fixed, v);
  }
  const char* name;
  json_t* v;
  json_object_foreach(const_cast<json_t*>(object), name, v) {
    for (const std::string& field : fields) {
      // The name comes from the record, so a field is spelled as stored whatever the query's
      // letter case, and one listed twice still appears once.
      if (EqualsIgnoreAsciiCase(name, field)) json_object_set(projected.get(), name, v);
    }
  }
  *out += write_answer_json(projected.get());
}

}  // namespace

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
  // Name lists hide inactive records unless the query mentions Active. The choice goes into the
  // key, since it changes the rows.
  bool skip_inactive = info->kind == EntityKind::kNameList && !has_active_condition(query);
  std::string key = rows_key(*info, query, skip_inactive);
  QueryCache& cache = company.query_cache();
  uint64_t revision = company.revision(info->name);
  const QueryCache::Rows* kept = cache.find(key, revision);
  QueryCache::Rows chosen;
  if (!kept) {
    chosen = select_rows(company, *info, query, skip_inactive, zone);
    // The list moves into the cache, or stays in chosen when the key is too long. chosen is
    // declared outside this block because kept may point to it until the page is written.
    kept = key.size() <= kLongestKeptQuery ? &cache.keep(key, revision, std::move(chosen)) : &chosen;
  }
  const QueryCache::Rows& rows = *kept;
  std::string& out = *query_response;
  // A count covers all chosen rows; STARTPOSITION and MAXRESULTS play no part.
  if (query.count) {
    out += "{\"totalCount\":" + std::to_string(rows.size()) + "}";
    return true;
  }
  long long start = query.start_position < 1 ? 1 : query.start_position;
  long long first = start - 1;
  // Signed, so a start past the end goes negative instead of wrapping. With 25 rows and a maximum
  // of 10, start 21 leaves 5 and takes 5; start 31 leaves -5 and answers {}.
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
    // Whole records are copied as ready text, so their size is known, plus one for each comma.
    // Projected rows are left out of the estimate.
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
  // The number of rows in this page, not the MAXRESULTS asked for.
  out += std::to_string(take);
  out += '}';
  return true;
}

}  // namespace qbo_emulator
