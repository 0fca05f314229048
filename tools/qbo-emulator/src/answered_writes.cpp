/*
 * Keeps the first answer given under each key, with a queue of the same keys that decides which
 * answer is forgotten first.
 */
#include "tools/qbo-emulator/src/answered_writes.h"

namespace qbo_emulator {

const ApiAnswer* AnsweredWrites::find(const std::string& key) const {
  auto it = answers_.find(key);
  return it == answers_.end() ? nullptr : &it->second;
}

void AnsweredWrites::remember(const std::string& key, const ApiAnswer& answer) {
  // A key already held keeps its first answer and its place in the queue, so order_ never holds a
  // key twice.
  if (!answers_.emplace(key, answer).second) return;
  order_.push_back(key);
  if (order_.size() > kKept) {
    answers_.erase(order_.front());
    order_.pop_front();
  }
}

void AnsweredWrites::clear() {
  answers_.clear();
  order_.clear();
}

}  // namespace qbo_emulator
