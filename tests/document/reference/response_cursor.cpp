/*
 * Moves the reading position through a loaded document: over its top-level records, down into
 * related records and back, and over the elements of a batch. Each move sets m_Scope, the object
 * that field reads and related lookups start from. Opening a related level saves the outer scope
 * and index on parallel stacks, and closing it restores them. m_intIndex therefore has two
 * meanings: at the top level it is the position of the next record, inside a related level that of
 * the current one. Reaching the end of a list is a success reported through m_AtEnd, not a
 * failure.
 */
#include "tests/document/reference/json_text.h"
#include "tests/document/reference/name_match.h"
#include "tests/document/reference/zeva_json.h"

namespace reference {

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

// Borrowed: the value of the member at `position` in document order, or null past the last member.
json_t* MemberAt(json_t* object, size_t position) {
  void* it = json_object_iter(object);
  for (size_t i = 0; it != nullptr && i < position; ++i) it = json_object_iter_next(object, it);
  return it != nullptr ? json_object_iter_value(it) : nullptr;
}

}  // namespace

// Requires an open level, since back() on an empty list is undefined. The related record's
// reference was taken when the level was opened or advanced and is given back here; the parent
// pointer is only borrowed. All five lists shrink together, so equal positions keep describing the
// same level.
void ZEVAJson::PopRelatedLevel() {
  m_Scope = m_ParentStack.back();
  m_intIndex = m_SavedIndexStack.back();
  json_decref(m_RelatedStack.back());
  m_ParentStack.pop_back();
  m_SavedIndexStack.pop_back();
  m_RelatedStack.pop_back();
  m_RelatedIndexStack.pop_back();
  m_RelatedNameStack.pop_back();
}

// Leaves the scope and index of the top-level record the outermost level was opened from.
void ZEVAJson::CloseAllRelatedLevels() {
  while (!m_RelatedStack.empty()) PopRelatedLevel();
}

// Opening a top-level record closes every related level of the previous one: their scopes and indexes
// belong to that record, and the top-level index is the one saved under the outermost level.
bool ZEVAJson::OpenFirstRecord() {
  try {
    if (m_Doc == nullptr) {
      m_Status = kNotLoaded;
      return false;
    }
    json_t* record = nullptr;
    if (json_is_array(m_Doc)) {
      record = json_array_get(m_Doc, 0);
    } else if (json_is_object(m_Doc)) {
      if (json_object_size(m_Doc) == 0) {
        m_Status = kFirstRecordFailure;
        return false;
      }
      // In an object the first record is the member named by m_EntityType, whatever its position.
      // If there is none, the record is null and the call still returns true.
      record = FindMemberExact(m_Doc, m_EntityType);
    }
    // The only allocation comes before any state changes, so a failure leaves the open record and
    // its levels as they were. The assign below then fits the reserved space.
    m_RecordStack.reserve(1);
    CloseAllRelatedLevels();
    m_Record = m_Scope = record;
    m_RecordStack.assign(1, record);
    // Position of the record OpenNextRecord will take, not of the one just opened.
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
    if (m_Doc == nullptr || m_Record == nullptr) {
      m_Status = kNotLoadedOrNoRecord;
      return false;
    }
    // With related levels open, m_intIndex counts related records; the top-level index is the one
    // saved by the outermost level.
    const int32_t topIndex = m_SavedIndexStack.empty() ? m_intIndex : m_SavedIndexStack.front();
    // The index is -1 while no record has been opened, as after construction with an entity type;
    // counting then starts at position 0.
    const size_t position = topIndex < 0 ? 0 : static_cast<size_t>(topIndex);
    json_t* record = nullptr;
    if (json_is_array(m_Doc)) {
      // With two elements, the first call has position 1 and opens the second element; the next
      // has position 2, and 2 < 3 reports the end. The current record and its related levels stay
      // open.
      if (json_array_size(m_Doc) < position + 1) {
        m_AtEnd = true;
        return true;
      }
      record = json_array_get(m_Doc, position);
    } else {
      if (json_object_size(m_Doc) == 0) {
        m_Status = kDocumentEmpty;
        return false;
      }
      // Objects are walked by member position, without regard to m_EntityType. Past the last
      // member the record becomes null and m_AtEnd stays false; a further call then fails because
      // no record is open.
      record = MemberAt(m_Doc, position);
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
    if (m_Doc == nullptr || m_Record == nullptr) {
      m_Status = kNotLoadedOrNoRecord;
      return false;
    }
    // The search starts in the current scope, so a call made inside a related record opens a level
    // below it.
    json_t* member = FindMemberExact(m_Scope, name);
    if (member == nullptr) {
      m_Status = kRelatedMissing;
      return false;
    }
    json_t* related = member;
    if (json_is_array(member)) {
      // An empty list succeeds without opening a level: scope, index and stacks stay as they were.
      if (json_array_size(member) == 0) return true;
      related = json_array_get(member, 0);
    }
    // Make room first so that the five lists grow together or not at all.
    m_ParentStack.reserve(m_ParentStack.size() + 1);
    m_SavedIndexStack.reserve(m_SavedIndexStack.size() + 1);
    m_RelatedStack.reserve(m_RelatedStack.size() + 1);
    m_RelatedIndexStack.reserve(m_RelatedIndexStack.size() + 1);
    m_RelatedNameStack.reserve(m_RelatedNameStack.size() + 1);
    // Copying the name can throw, so it happens before the first push; moving it in afterwards
    // cannot.
    std::string levelName(name);
    m_ParentStack.push_back(m_Scope);
    m_SavedIndexStack.push_back(m_intIndex);
    // The level holds its own reference, which PopRelatedLevel or the next advance releases.
    m_RelatedStack.push_back(json_incref(related));
    m_RelatedIndexStack.push_back(0);
    m_RelatedNameStack.push_back(std::move(levelName));
    m_Scope = related;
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
    if (m_Doc == nullptr || m_Record == nullptr) {
      m_Status = kNotLoadedOrNoRecord;
      return false;
    }
    if (m_RelatedStack.empty()) {
      m_Status = kNextRelatedFailure;
      return false;
    }
    // The list is looked up again in the parent by the saved name, because the level keeps only
    // the current element, not the array.
    json_t* member = FindMemberExact(m_ParentStack.back(), m_RelatedNameStack.back());
    if (member == nullptr) {
      m_Status = kRelatedNameMissing;
      return false;
    }
    // A related member that is not an array counts as a list of one, so its end is reached at
    // once.
    if (!json_is_array(member) || m_intIndex < 0) {
      m_AtEnd = true;
      return true;
    }
    // json_array_get gives null past the end. With three elements the index goes 0, 1, 2; the next
    // call looks for 3, reports the end and leaves the last record open.
    json_t* next = json_array_get(member, static_cast<size_t>(m_intIndex) + 1);
    if (next == nullptr) {
      m_AtEnd = true;
      return true;
    }
    ++m_intIndex;
    json_decref(m_RelatedStack.back());
    m_RelatedStack.back() = json_incref(next);
    m_RelatedIndexStack.back() = m_intIndex;
    m_Scope = next;
    return true;
  } catch (...) {
    m_Status = kNextRelatedFailure;
    return false;
  }
}

// Closes the innermost level only and returns to the record it was opened from. With no level open
// it does nothing and still returns true.
bool ZEVAJson::RsCloseRelatedRecord() {
  m_AtEnd = false;
  if (!m_RelatedStack.empty()) PopRelatedLevel();
  return true;
}

// Writes the element of the m_EntityType array at index to result as JSON and makes it the scope.
// An array document, a missing or non-array member and an index past the end all succeed with an
// empty result and an unchanged scope. m_Record and m_RecordStack are not touched, so
// GetValueForField still needs a record to have been opened.
bool ZEVAJson::OpenBatchElement(size_t index, std::string& result) {
  result.clear();
  if (m_Doc == nullptr) {
    m_Status = kBatchNotLoaded;
    result = "!!ERROR!!";
    return false;
  }
  if (json_is_array(m_Doc)) return true;
  if (json_object_size(m_Doc) == 0) {
    m_Status = kFirstRecordFailure;
    result = "!!ERROR!!";
    return false;
  }
  json_t* element = json_array_get(FindMemberExact(m_Doc, m_EntityType), index);
  if (element == nullptr) return true;
  result = DumpOneLine(element);
  // The element stays alive: it is the tree's, and nothing is removed from a loaded tree.
  m_Scope = element;
  return true;
}

std::string ZEVAJson::OpenFirstBatchRecord() {
  std::string result;
  try {
    // The returned flag can be ignored: on failure result already holds the error marker.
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
    // A negative n gives "" when the document is a non-empty object. Otherwise it goes on as index
    // 0, so that a missing or empty document is reported as for any other n.
    if (n < 0 && m_Doc != nullptr && !json_is_array(m_Doc) && json_object_size(m_Doc) != 0) return result;
    OpenBatchElement(n < 0 ? 0 : static_cast<size_t>(n), result);
  } catch (...) {
    result = "!!ERROR!!";
  }
  return result;
}

}  // namespace reference
