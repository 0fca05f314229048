// The rows of a company's recent queries, kept by what chooses and orders them, so that the pages of one
// query are cut from one result instead of each walking and sorting the company again.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace qbo_emulator {

struct Record;

// Belongs to one company and is used under the same lock (state.h); not thread-safe by itself. The rows
// point into the company's tables, whose records never move, and are only handed out at the revision of
// their table they were chosen at (Company::revision), so a write to the table makes them unreachable.
class QueryCache {
 public:
  using Rows = std::vector<const Record*>;
  static constexpr size_t kEntries = 8;

  // The rows kept under `key` at `revision`, or null; rows kept at another revision are forgotten.
  const Rows* find(const std::string& key, uint64_t revision);
  // Keeps `rows` under `key` for `revision`, forgetting the least recently used beyond kEntries; returns the
  // kept rows.
  const Rows& keep(const std::string& key, uint64_t revision, Rows rows);

 private:
  struct Entry {
    std::string key;
    uint64_t revision;
    Rows rows;
  };
  std::list<Entry> entries_;  // the most recently used first
};

}  // namespace qbo_emulator
