// The companies the emulator holds and their entities, seeded from JSON files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/qbo-emulator/src/clock.h"
#include "tools/qbo-emulator/src/json_util.h"
#include "tools/qbo-emulator/src/query_cache.h"

namespace qbo_emulator {

// One stored entity. A deleted one keeps its id and deletion time for change data capture.
struct Record {
  long long id = 0;
  JsonPtr object;         // null once deleted
  std::string text;       // the answer text of `object` (write_answer_json), kept in step by Company::put
  bool inactive = false;  // `object`'s "Active" is false, kept in step by Company::put
  bool deleted = false;
  int64_t updated_ms = 0;
};

struct StoredFile {
  std::string bytes;
  std::string content_type;
  std::string file_name;
};

class Company {
 public:
  Company(std::string environment, std::string realm_id)
      : environment_(std::move(environment)), realm_id_(std::move(realm_id)) {}

  const std::string& environment() const { return environment_; }
  const std::string& realm_id() const { return realm_id_; }

  // A live (not deleted) record, or null.
  const Record* find(const std::string& entity, long long id) const;
  // All records of an entity type in id order, deleted ones included; null when there are none.
  const std::map<long long, Record>* table(const std::string& entity) const;

  // Stores `object` under `entity`/`id`, replacing a previous record, and refreshes its text. Records are
  // never removed, so a Record stays where it is for the company's life. Every change of a record goes
  // through here or mark_deleted: a record's object is never changed in place.
  const Record& put(const std::string& entity, long long id, JsonPtr object, int64_t updated_ms);
  void mark_deleted(const std::string& entity, long long id, int64_t deleted_ms);
  // Changes on every put and mark_deleted of `entity` (and never returns to an earlier value): what was read
  // from the records of `entity` holds while it stays the same.
  uint64_t revision(const std::string& entity) const;
  // The rows of recent queries (query_exec.cpp). REQUIRES: the lock the company is used under (state.h).
  QueryCache& query_cache() const { return query_cache_; }
  long long allocate_id() { return next_id_++; }
  // New Ids start at `id` from now on (never below one already given).
  void start_ids_at(long long id) { reserve_id(id - 1); }
  void reserve_id(long long id) {
    if (id >= next_id_) next_id_ = id + 1;
  }

  std::map<std::string, StoredFile>& files() { return files_; }
  const std::map<std::string, StoredFile>& files() const { return files_; }
  // The entity names the company holds records of.
  std::vector<std::string> entities() const;

 private:
  std::string environment_;
  std::string realm_id_;
  std::map<std::string, std::map<long long, Record>> tables_;
  std::map<std::string, StoredFile> files_;
  long long next_id_ = 1;
  std::map<std::string, uint64_t> revisions_;  // of each table: the count of writes at its last one
  uint64_t writes_ = 0;
  mutable QueryCache query_cache_;
};

class EntityStore {
 public:
  // Replaces all companies by those of the "*.json" files in `dir` (each
  // {"environment","realmId","entities":{"Customer":[…],…}}). Customer balances are made from the invoices
  // (ledger.h), whatever the files say. False with a reason on any unreadable file.
  bool load_directory(const std::string& dir, const Zone& zone, std::string* error);

  Company* find(const std::string& environment, const std::string& realm_id);
  // The first company of the environment (the one tokens are issued for by default), or null.
  Company* first(const std::string& environment);
  // True when some company of either environment has `realm_id`.
  bool has_realm(const std::string& realm_id) const;

  // Adds company `realm_id` to `environment`: a fresh copy of `source`'s name lists (customers, items,
  // accounts, vendors, terms, tax codes and rates, …), its company information (named for the new realm)
  // and preferences, with their Ids, and none of its transactions or attachments, so its balances start at
  // 0 and its new Ids follow the copied ones. REQUIRES: !has_realm(realm_id).
  Company* add_copy(const Company& source, const std::string& environment, const std::string& realm_id);

 private:
  std::vector<std::unique_ptr<Company>> companies_;
};

}  // namespace qbo_emulator
