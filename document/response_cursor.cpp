/*
 * Moves a read position through a response: top-level records, related records nested inside them,
 * and elements of a batch. m_Scope is the value currently read from; opening a related record
 * pushes a level that saves the scope, index and member index, and PopRelatedLevel puts them back.
 * m_intIndex has two meanings: once a record is open and no level is, it is the position of the
 * next top-level record, and inside a level that of the element now open. Running past an array's
 * last element is a success with m_AtEnd set, not a failure.
 */
#include <utility>

#include "document/json_text.h"
#include "document/name_match.h"
#include "document/zeva_json.h"

namespace {

const char kNotLoaded[] = "Document not loaded";
const char kNotLoadedOrNoRecord[] = "Document not loaded or no record opened";
const char kFirstRecordFailure[] =
    "Error loading first record in the document. Check the response JSON and try again.";
const char kDocumentEmpty[] = "Document is empty.";
const char kRelatedMissing[] = "Related record does not exist.";
const char kNextRelatedFailure[] = "Unhandled exception in RsOpenNextRelatedRecord.";
const char kRelatedNameMissing[] = "No related record found with that name";
const char kBatchNotLoaded[] = "Document not loaded.";
const char kFirstBatchFailure[] = "Unhandled exception in RsOpenFirstBatchRecord";

}  // namespace

// Needs an open level. The level is read in full before pop_back destroys it, and its hold is
// released only after the scope has moved off the record.
void ZEVAJson::PopRelatedLevel() {
  RelatedLevel& level = m_Related.back();
  m_Scope = level.parent;
  m_intIndex = level.savedIndex;
  m_ScopeIndex = std::move(level.enclosingIndex);
  json_decref(level.hold);
  m_Related.pop_back();
}

// Leaves the scope and index of the top-level record the outermost level was opened from.
void ZEVAJson::CloseAllRelatedLevels() {
  while (!m_Related.empty()) PopRelatedLevel();
}

// Opening a top-level record closes every related level of the previous one: their scopes and indexes
// belong to that record, and the top-level index is the one saved under the outermost level.
bool ZEVAJson::OpenFirstRecord() {
  try {
    if (!m_Root.exists()) {
      m_Status = kNotLoaded;
      return false;
    }
    JsonView record;
    if (m_Root.IsArray()) {
      record = m_TopWalk.At(m_Root, 0);
    } else if (m_Root.IsObject()) {
      if (!m_Root.HasChildren()) {
        m_Status = kFirstRecordFailure;
        return false;
      }
      record = m_RootIndex.FindExact(m_Root, m_EntityType);
    }
    // Reserved while nothing has changed, so that the assign below needs no allocation and a
    // failure here leaves the old record open.
    m_RecordStack.reserve(1);
    CloseAllRelatedLevels();
    m_Record = m_Scope = record;
    m_RecordStack.assign(1, record);
    m_intIndex = 1;
    m_AtEnd = false;
    return true;
  } catch (...) {
    m_Status = "Unhandled exception in RsOpenFirstRecord.";
    return false;
  }
}

bool ZEVAJson::OpenNextRecord() {
  try {
    if (!m_Root.exists() || !m_Record.exists()) {
      m_Status = kNotLoadedOrNoRecord;
      return false;
    }
    // With levels open, m_intIndex counts related elements, so the top-level position comes from
    // the outermost level. If the first record was open, that is 1: element 1 is opened and the
    // index becomes 2.
    const int32_t topIndex = m_Related.empty() ? m_intIndex : m_Related.front().savedIndex;
    const size_t position = topIndex < 0 ? 0 : static_cast<size_t>(topIndex);
    JsonView record;
    if (m_Root.IsArray()) {
      // Past the last element: the walk finds none (a loaded array's size may be a saturated count).
      record = m_TopWalk.At(m_Root, position);
      if (!record.exists()) {
        m_AtEnd = true;
        return true;
      }
    } else {
      if (!m_Root.HasChildren()) {
        m_Status = kDocumentEmpty;
        return false;
      }
      record = m_TopWalk.At(m_Root, position);
    }
    m_RecordStack.reserve(1);
    CloseAllRelatedLevels();
    m_Record = m_Scope = record;
    m_RecordStack.assign(1, record);
    m_intIndex = static_cast<int32_t>(position + 1);
    m_AtEnd = false;
    return true;
  } catch (...) {
    m_Status = "Unhandled exception in RsOpenNextRecord.";
    return false;
  }
}

bool ZEVAJson::OpenFirstRelatedRecord(const std::string& name) {
  try {
    m_AtEnd = false;
    if (!m_Root.exists() || !m_Record.exists()) {
      m_Status = kNotLoadedOrNoRecord;
      return false;
    }
    const JsonView member = m_ScopeIndex.FindExact(m_Scope, name);
    if (!member.exists()) {
      m_Status = kRelatedMissing;
      return false;
    }
    RelatedLevel level{m_Scope, member, nullptr, m_intIndex, 0, name, member, ChildWalk(), MemberIndex()};
    if (member.IsArray()) {
      // An empty array succeeds without opening a level; scope and index stay on the parent.
      if (!member.HasChildren()) return true;
      level.record = level.walk.At(member, 0);
    }
    // The reference is taken and the member index moved only after push_back, so if that throws,
    // nothing leaks and the current scope keeps its index.
    m_Related.push_back(std::move(level));
    m_Related.back().hold = json_incref(const_cast<json_t*>(m_Related.back().record.jansson()));
    m_Related.back().enclosingIndex = std::move(m_ScopeIndex);
    m_ScopeIndex = MemberIndex();
    m_Scope = m_Related.back().record;
    m_intIndex = 0;
    return true;
  } catch (...) {
    m_Status = "Unhandled exception in RsOpenFirstRelatedRecord.";
    return false;
  }
}

bool ZEVAJson::OpenNextRelatedRecord() {
  try {
    m_AtEnd = false;
    if (!m_Root.exists() || !m_Record.exists()) {
      m_Status = kNotLoadedOrNoRecord;
      return false;
    }
    if (m_Related.empty()) {
      m_Status = kNextRelatedFailure;
      return false;
    }
    RelatedLevel& level = m_Related.back();
    // A composed parent may have been written since (Jansson finds the member at once); a loaded one not.
    const JsonView member =
        level.parent.jansson() != nullptr ? FindMemberExact(level.parent, level.name) : level.member;
    if (!member.exists()) {
      m_Status = kRelatedNameMissing;
      return false;
    }
    // A single object counts as a list of one, so the first step already ends it.
    if (!member.IsArray() || m_intIndex < 0) {
      m_AtEnd = true;
      return true;
    }
    // From index 0 this looks at element 1; the index advances only once that element is found, so
    // repeated calls at the end keep answering the same.
    const JsonView next = level.walk.At(member, static_cast<size_t>(m_intIndex) + 1);
    if (!next.exists()) {
      m_AtEnd = true;
      return true;
    }
    ++m_intIndex;
    json_decref(level.hold);
    level.hold = json_incref(const_cast<json_t*>(next.jansson()));
    level.record = next;
    level.index = m_intIndex;
    m_Scope = next;
    return true;
  } catch (...) {
    m_Status = kNextRelatedFailure;
    return false;
  }
}

bool ZEVAJson::RsCloseRelatedRecord() {
  m_AtEnd = false;
  if (!m_Related.empty()) PopRelatedLevel();
  return true;
}

// The callers ignore the returned flag and pass on `result`: the element's JSON, an empty string
// where there is no such element, or the error mark with m_Status set.
bool ZEVAJson::OpenBatchElement(size_t index, std::string& result) {
  result.clear();
  if (!m_Root.exists()) {
    m_Status = kBatchNotLoaded;
    result = "!!ERROR!!";
    return false;
  }
  if (m_Root.IsArray()) return true;
  if (!m_Root.HasChildren()) {
    m_Status = kFirstRecordFailure;
    result = "!!ERROR!!";
    return false;
  }
  const JsonView batch = m_RootIndex.FindExact(m_Root, m_EntityType);
  if (!batch.IsArray()) return true;
  const JsonView element = m_BatchWalk.At(batch, index);
  if (!element.exists()) return true;
  result = DumpOneLine(element);
  // The element stays alive: it is the tree's, and nothing is removed from a loaded tree.
  m_Scope = element;
  return true;
}

std::string ZEVAJson::OpenFirstBatchRecord() {
  std::string result;
  try {
    OpenBatchElement(0, result);
  } catch (...) {
    m_Status = kFirstBatchFailure;
    result = "!!ERROR!!";
  }
  return result;
}

std::string ZEVAJson::OpenNthBatchRecord(int32_t n) {
  std::string result;
  try {
    // A negative n finds nothing in a loaded object with members; otherwise it goes on as 0, so
    // that an unloaded or empty document still reports its error.
    if (n < 0 && m_Root.exists() && !m_Root.IsArray() && m_Root.HasChildren()) return result;
    OpenBatchElement(n < 0 ? 0 : static_cast<size_t>(n), result);
  } catch (...) {
    result = "!!ERROR!!";
  }
  return result;
}
