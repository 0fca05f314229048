/*
 * Owns the JSON tree and replaces it when a new document is loaded. m_Doc holds the one reference
 * to the root, while the record, scope and request pointers are borrowed from that tree, so every
 * load goes through ReplaceTree, which drops them together. Text is parsed completely before the
 * old tree is given up, and a failed parse leaves the previous document in place. Methods here set
 * m_Status on failure and leave it alone on success, so an earlier failure text can outlast a
 * later good call.
 */
#include "tests/document/reference/zeva_json.h"

#include <cmath>
#include <limits>

#include "document/xml_to_json.h"
#include "tests/document/reference/json_text.h"
#include "tests/document/reference/name_match.h"

namespace reference {

namespace {

const char kJsonLoadFailure[] = "Unhandled exception in loading JSON response document.";
const char kXmlLoadFailure[] = "Unhandled exception in loading XML rsponse document.";
const char kResponseLoadFailure[] = "Unhandled exception in loading the JSON response document.";
const char kNoRecordsFound[] = "No records found for this query.";

// Converting a double outside the int32_t range is undefined, so the limits are tested first. NaN
// compares false with both limits and needs its own test. Fractions are cut toward zero: 2.9 gives
// 2.
int32_t ClampToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

ZEVAJson::ZEVAJson()
    : m_Status("Success"),
      m_Doc(nullptr),
      m_Record(nullptr),
      m_RqCursor(nullptr),
      m_RqParent(nullptr),
      m_AtEnd(false),
      m_EntityType("UNKNOWN"),
      m_Scope(nullptr),
      m_intIndex(-1) {}

// Starts a request document: a root object with one empty object under the entity type, {"Item":
// {}} for "Item". m_RecordStack stays empty, so reading a field back requires opening a record
// first.
ZEVAJson::ZEVAJson(const std::string& entityType) : ZEVAJson() {
  m_EntityType = entityType;
  json_t* root = json_object();
  json_t* entity = json_object();
  if (root == nullptr || entity == nullptr ||
      json_object_setn(root, entityType.data(), entityType.size(), entity) != 0) {
    // The delegated constructor has finished, so the throw also runs the destructor. m_Doc is
    // still null then, and nothing is released twice.
    json_decref(entity);
    json_decref(root);
    throw QOJSON_Exception(QOJSON_Exception::kParseError, -1, -1, -1, "<request document>",
                           "cannot create the root object");
  }
  json_decref(entity);  // the root holds it now
  m_Doc = root;
  m_RqParent = root;
  m_RqCursor = entity;
  m_Record = entity;
  m_Scope = entity;
}

ZEVAJson::~ZEVAJson() {
  CloseAllRelatedLevels();
  json_decref(m_Doc);
}

// Takes over the caller's reference to tree. The index is cleared first because it points into the
// old tree. The levels are closed before the pointers are reset, since closing one writes m_Scope.
// m_EntityType is left for the caller to set.
void ZEVAJson::ReplaceTree(json_t* tree) {
  m_ScopeIndex.Clear();
  CloseAllRelatedLevels();
  m_RecordStack.clear();
  m_RqParentStack.clear();
  m_Record = m_Scope = m_RqCursor = m_RqParent = nullptr;
  m_intIndex = -1;
  m_AtEnd = false;
  json_decref(m_Doc);
  m_Doc = tree;
}

bool ZEVAJson::LoadJSONIntoDoc(const std::string& text) {
  try {
    json_t* tree = ParseJsonText(text);
    if (tree == nullptr) {
      m_Status = kJsonLoadFailure;
      return false;
    }
    ReplaceTree(tree);
    void* first = json_object_iter(m_Doc);
    // The first member names the entity type: {"Item": {}} gives "Item". An array or an empty
    // object has no first member, and the earlier type stays.
    if (first != nullptr) m_EntityType.assign(json_object_iter_key(first), json_object_iter_key_len(first));
    return true;
  } catch (...) {
    m_Status = kJsonLoadFailure;
    return false;
  }
}

bool ZEVAJson::LoadXMLIntoDoc(const std::string& text) {
  try {
    // Both a conversion that throws and converted text that does not load end below, where the XML
    // message replaces any JSON one.
    if (LoadJSONIntoDoc(xml2json(text))) return true;
  } catch (...) {
  }
  m_Status = kXmlLoadFailure;
  return false;
}

// Without a QueryResponse member the whole root becomes the document. With one, only the member
// named by entityType is kept: {"QueryResponse": {"Item": [1]}} and "Item" leave [1].
bool ZEVAJson::LoadJSONResponseIntoDoc(const std::string& text, std::string& entityType) {
  try {
    json_t* root = ParseJsonText(text);
    if (root == nullptr) {
      m_Status = kResponseLoadFailure;
      return false;
    }
    json_t* chosen = root;
    json_t* queryResponse = json_object_get(root, "QueryResponse");
    if (queryResponse != nullptr) {
      chosen = FindMemberExact(queryResponse, entityType);
      if (chosen == nullptr) {
        if (json_object_get(queryResponse, "totalCount") == nullptr) {
          json_decref(root);
          m_Status = kNoRecordsFound;
          return false;
        }
        // A count-only answer such as {"QueryResponse": {"totalCount": 7}} keeps the wrapper, so
        // that GetTotalCountFromResponse finds the 7. The caller's entityType changes with it.
        entityType = "QueryResponse";
        chosen = queryResponse;
      }
    }
    // chosen may lie inside root; without its own reference it would be freed together with root.
    json_incref(chosen);
    json_decref(root);
    ReplaceTree(chosen);
    m_EntityType = entityType;
    return true;
  } catch (...) {
    m_Status = kResponseLoadFailure;
    return false;
  }
}

std::string ZEVAJson::SGetJson() const {
  return DumpOneLine(m_Doc);
}

std::string ZEVAJson::SGetJsonForRq() const {
  // Writes only the value under the entity type, without the root object around it; no document or
  // no such member gives "".
  return DumpOneLine(FindMemberExact(m_Doc, m_EntityType));
}

std::string ZEVAJson::getEntityType() const {
  return m_EntityType;
}

// Returns -1 when there is no document or no count. Counts beyond int32_t are held at its limits.
// A value that is not a number gives 0, as json_number_value does.
int32_t ZEVAJson::GetTotalCountFromResponse() const {
  const json_t* count = json_object_get(m_Doc, "totalCount");
  if (count == nullptr) return -1;
  if (json_is_integer(count)) {
    const json_int_t value = json_integer_value(count);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
  }
  return ClampToInt32(json_number_value(count));
}

bool ZEVAJson::AtEndOfList() const {
  return m_AtEnd;
}

const std::string& ZEVAJson::GetStatus() const {
  return m_Status;
}

// Appends to pieces without clearing it. Empty pieces between delimiters are kept but one at the
// end is not: "a==b" gives "a", "", "b", and "a=" gives only "a".
void ZEVAJson::split(const std::string& text, char delimiter, std::vector<std::string>& pieces) {
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
    pieces.emplace_back(text, start, at - start);
    start = at + 1;
  }
  if (start < text.size()) pieces.emplace_back(text, start);
}

// Replaces only the first occurrence and tells whether there was one: "aa" with "a" to "b" becomes
// "ba".
bool ZEVAJson::ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

}  // namespace reference
