/*
 * Keeps the companies and their records in memory and fills them from JSON files. A company holds
 * one table per entity type, ordered by Id; put and mark_deleted are the two writers, and both
 * raise the table's revision so that cached query rows can be recognized as outdated. Loading
 * builds the new companies aside and swaps them in only once every file has been accepted. The
 * store owns companies through pointers, so a Company keeps its address while others are added.
 */
#include "tools/qbo-emulator/src/entity_store.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/ledger.h"

namespace qbo_emulator {

// Unlike table(), treats a deleted record as absent.
const Record* Company::find(const std::string& entity, long long id) const {
  auto table = tables_.find(entity);
  if (table == tables_.end()) return nullptr;
  auto row = table->second.find(id);
  if (row == table->second.end() || row->second.deleted) return nullptr;
  return &row->second;
}

const std::map<long long, Record>* Company::table(const std::string& entity) const {
  auto table = tables_.find(entity);
  return table == tables_.end() ? nullptr : &table->second;
}

// Creates the table and the row on first use, otherwise overwrites the row in place. References to
// the Record stay valid, but pointers into its previous JSON tree do not.
const Record& Company::put(const std::string& entity, long long id, JsonPtr object, int64_t updated_ms) {
  Record& record = tables_[entity][id];
  record.id = id;
  // The text and the flag are derived before the move below, which leaves `object` null.
  record.text = write_answer_json(object.get());
  // A record without an Active member counts as active; only an explicit false makes it inactive.
  record.inactive = json_is_false(json_object_get(object.get(), "Active"));
  record.object = std::move(object);
  record.deleted = false;
  record.updated_ms = updated_ms;
  // Seeded records bring their own Ids: after Id 58 is stored, the next one allocated is at least
  // 59.
  reserve_id(id);
  // One counter serves all tables. Writes to Customer, Invoice and Customer again leave Customer
  // at 3 and Invoice at 2, so a table's revision never repeats.
  revisions_[entity] = ++writes_;
  return record;
}

// 0 means the table was never written; the first write already gives 1.
uint64_t Company::revision(const std::string& entity) const {
  auto found = revisions_.find(entity);
  return found == revisions_.end() ? 0 : found->second;
}

std::vector<std::string> Company::entities() const {
  std::vector<std::string> names;
  for (const auto& table : tables_) names.push_back(table.first);
  return names;
}

// Empties the row but keeps it, with the deletion time as its update time. An unknown entity or Id
// changes nothing, not even the revision.
void Company::mark_deleted(const std::string& entity, long long id, int64_t deleted_ms) {
  auto table = tables_.find(entity);
  if (table == tables_.end()) return;
  auto row = table->second.find(id);
  if (row == table->second.end()) return;
  row->second.deleted = true;
  row->second.object.reset();
  row->second.text.clear();
  row->second.inactive = false;
  row->second.updated_ms = deleted_ms;
  revisions_[entity] = ++writes_;
}

namespace {

bool read_file(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// Builds the company in a local pointer and hands it over only at the end, so `*out` is untouched
// when any row is refused.
bool load_company(const std::string& path, const Zone& zone, std::unique_ptr<Company>* out,
                  std::string* error) {
  std::string text, parse_error;
  if (!read_file(path, &text)) {
    *error = path + ": cannot be read";
    return false;
  }
  JsonPtr root = parse_json(text, &parse_error);
  if (!json_is_object(root.get())) {
    *error = path + ": " + (root ? "not a JSON object" : parse_error);
    return false;
  }
  std::string environment = string_member(root.get(), "environment");
  std::string realm = string_member(root.get(), "realmId");
  if ((environment != "sandbox" && environment != "production") || realm.empty()) {
    *error = path + ": needs \"environment\" (sandbox or production) and \"realmId\"";
    return false;
  }
  auto company = std::make_unique<Company>(environment, realm);
  const char* entity_name;
  json_t* rows;
  // Jansson iterates a missing object as an empty one, so a file without "entities" gives a
  // company with no records.
  json_object_foreach(json_object_get(root.get(), "entities"), entity_name, rows) {
    const EntityInfo* info = find_entity(entity_name);
    if (!info || !json_is_array(rows)) {
      *error = path + ": unknown entity or not an array: " + entity_name;
      return false;
    }
    size_t index;
    json_t* row;
    json_array_foreach(rows, index, row) {
      std::string id_text = string_member(row, "Id");
      char* end = nullptr;
      long long id = std::strtoll(id_text.c_str(), &end, 10);
      // The whole text must be a positive number: "12" passes, while "12a", "0" and "-3" are
      // refused.
      if (id_text.empty() || *end != '\0' || id <= 0) {
        *error = path + ": " + entity_name + " without a numeric \"Id\"";
        return false;
      }
      // A row whose LastUpdatedTime does not parse is still loaded; the result of the parse is not
      // checked.
      int64_t updated = 0;
      parse_iso_time(string_member(json_object_get(row, "MetaData"), "LastUpdatedTime"), zone, &updated);
      // The row is copied because `root` frees its tree on return. If an Id occurs twice in a
      // table, the later row replaces the earlier one.
      company->put(info->name, id, deep_copy(row), updated);
    }
  }
  // Stored attachment bytes: "files": {"<attachable id>": {"fileName","contentType","text"}}.
  const char* file_id;
  json_t* file;
  json_object_foreach(json_object_get(root.get(), "files"), file_id, file) {
    company->files()[file_id] = StoredFile{string_member(file, "text"), string_member(file, "contentType"),
                                           string_member(file, "fileName")};
  }
  // The files' customer balances give way to the ones their invoices make.
  refresh_all_customer_balances(*company);
  *out = std::move(company);
  return true;
}

}  // namespace

bool EntityStore::load_directory(const std::string& dir, const Zone& zone, std::string* error) {
  DIR* handle = opendir(dir.c_str());
  if (!handle) {
    *error = dir + ": cannot open the data folder";
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    // The length test skips a file named just ".json".
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
  }
  closedir(handle);
  // readdir gives no fixed order; sorting by name makes the load order, and so the company that
  // first() picks, the same on each run.
  std::sort(names.begin(), names.end());
  // Collected aside, so an error in any file leaves the companies already held in place.
  std::vector<std::unique_ptr<Company>> loaded;
  for (const std::string& name : names) {
    std::unique_ptr<Company> company;
    if (!load_company(dir + "/" + name, zone, &company, error)) return false;
    loaded.push_back(std::move(company));
  }
  if (loaded.empty()) {
    *error = dir + ": no company files (*.json)";
    return false;
  }
  // Destroys the previous companies, so Company pointers obtained before a successful load are no
  // longer valid.
  companies_ = std::move(loaded);
  return true;
}

Company* EntityStore::find(const std::string& environment, const std::string& realm_id) {
  for (auto& company : companies_) {
    if (company->environment() == environment && company->realm_id() == realm_id) return company.get();
  }
  return nullptr;
}

bool EntityStore::has_realm(const std::string& realm_id) const {
  for (const auto& company : companies_) {
    if (company->realm_id() == realm_id) return true;
  }
  return false;
}

// Goes through put for each copied record, which also rebuilds its text and reserves its Id.
// Deleted records are left out.
Company* EntityStore::add_copy(const Company& source, const std::string& environment,
                               const std::string& realm_id) {
  auto company = std::make_unique<Company>(environment, realm_id);
  for (const std::string& entity : source.entities()) {
    const EntityInfo* info = find_entity(entity);
    // An entity type the catalog does not know is skipped along with the transactions.
    bool copied =
        info && (info->kind == EntityKind::kNameList || entity == "CompanyInfo" || entity == "Preferences");
    if (!copied) continue;
    for (const auto& entry : *source.table(entity)) {
      if (entry.second.deleted) continue;
      JsonPtr object = deep_copy(entry.second.object.get());
      if (entity == "CompanyInfo") {
        // "Sample" copied for realm 77 becomes "Sample 77".
        std::string name = string_member(object.get(), "CompanyName") + " " + realm_id;
        json_object_set_new(object.get(), "CompanyName", json_string(name.c_str()));
      }
      company->put(entity, entry.first, std::move(object), entry.second.updated_ms);
    }
  }
  // The copied customers still carry the source's balances, while the copy has no invoices to back
  // them.
  refresh_all_customer_balances(*company);
  companies_.push_back(std::move(company));
  return companies_.back().get();
}

// Follows load order, with companies added by add_copy after the loaded ones.
Company* EntityStore::first(const std::string& environment) {
  for (auto& company : companies_) {
    if (company->environment() == environment) return company.get();
  }
  return nullptr;
}

}  // namespace qbo_emulator
