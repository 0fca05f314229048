/*
 * Keeps the entries in order of use, so that the one dropped from the back is the least recently
 * used. A returned result lasts only until its entry is replaced or dropped.
 */
#include "tools/qbo-emulator/src/query_cache.h"

namespace qbo_emulator {

const QueryCache::Rows* QueryCache::find(const std::string& key, uint64_t revision) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key != key) continue;
    if (it->revision != revision) {
      entries_.erase(it);
      return nullptr;
    }
    // Splicing relinks the node without copying its rows.
    entries_.splice(entries_.begin(), entries_, it);
    return &entries_.front().rows;
  }
  return nullptr;
}

const QueryCache::Rows& QueryCache::keep(const std::string& key, uint64_t revision, Rows rows) {
  // Removing the old entry keeps keys unique, so find can stop at its first match.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.erase(it);
      break;
    }
  }
  entries_.push_front(Entry{key, revision, std::move(rows)});
  while (entries_.size() > kEntries) entries_.pop_back();
  return entries_.front().rows;
}

}  // namespace qbo_emulator
