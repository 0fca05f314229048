/*
 * Holds one JSON tree, either composed here for a request or parsed from text, and reads its text,
 * entity type and total count back out. Each load parses into a local tree first and passes it to
 * ReplaceTree only once it is accepted, so rejected text leaves the earlier tree and cursors alone
 * and changes only the status. XML takes the same path after conversion to JSON. The read-outs
 * start from m_Root, which after a query answer can be a part of the tree rather than its top.
 */
#include "document/zeva_json.h"

#include <cmath>
#include <limits>

#include "document/json_text.h"
#include "document/loaded_tree.h"
#include "document/name_match.h"
#include "document/xml_to_json.h"

namespace {

const char kJsonLoadFailure[] = "Unhandled exception in loading JSON response document.";
const char kXmlLoadFailure[] = "Unhandled exception in loading XML rsponse document.";
const char kResponseLoadFailure[] = "Unhandled exception in loading the JSON response document.";
const char kNoRecordsFound[] = "No records found for this query.";

// NaN is tested first because it fails both range comparisons and would reach the cast, which is
// undefined for it. The cast drops the fraction: -2.7 gives -2, while 3e9 gives 2147483647.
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
      m_RqCursor(nullptr),
      m_RqParent(nullptr),
      m_AtEnd(false),
      m_EntityType("UNKNOWN"),
      m_intIndex(-1),
      m_RqDepth(0) {}

ZEVAJson::ZEVAJson(const std::string& entityType) : ZEVAJson() {
  m_EntityType = entityType;
  json_t* root = json_object();
  json_t* entity = json_object();
  if (root == nullptr || entity == nullptr ||
      json_object_setn(root, entityType.data(), entityType.size(), entity) != 0) {
    // json_decref ignores null, so both calls work whichever step failed. m_Doc is still null
    // here, so the destructor, which runs because the delegated constructor has finished, does not
    // release root again.
    json_decref(entity);
    json_decref(root);
    throw QOJSON_Exception(QOJSON_Exception::kParseError, -1, -1, -1, "<request document>",
                           "cannot create the root object");
  }
  json_decref(entity);  // the root holds it now
  m_Doc = root;
  m_Root = JsonView(root);
  m_RqParent = root;
  m_RqCursor = entity;
  m_RqDepth = 2;
  m_Record = JsonView(entity);
  m_Scope = m_Record;
}

ZEVAJson::~ZEVAJson() {
  CloseAllRelatedLevels();
  json_decref(m_Doc);
}

void ZEVAJson::ForgetReadCaches() {
  m_ScopeIndex.Clear();
  m_ParentIndex.Clear();
  m_RootIndex.Clear();
  m_TopWalk.Reset();
  m_BatchWalk.Reset();
  // Open levels are cleared too, since the index kept in each goes back to the read cursor when
  // the level closes.
  for (RelatedLevel& level : m_Related) {
    level.walk.Reset();
    level.enclosingIndex.Clear();
  }
}

// Everything that borrows from the old tree is dropped before the tree itself is released.
void ZEVAJson::ReplaceTree(json_t* composed, std::shared_ptr<const LoadedTree> loaded, JsonView root) {
  ForgetReadCaches();
  CloseAllRelatedLevels();
  m_RecordStack.clear();
  m_RqParentStack.clear();
  m_RqDepthStack.clear();
  m_Record = m_Scope = JsonView();
  m_RqCursor = m_RqParent = nullptr;
  m_RqDepth = 0;
  m_intIndex = -1;
  m_AtEnd = false;
  json_decref(m_Doc);
  m_Doc = composed;
  m_Loaded = std::move(loaded);
  m_Root = root;
}

bool ZEVAJson::LoadJSONIntoDoc(const std::string& text) {
  try {
    std::shared_ptr<const LoadedTree> tree = LoadedTree::Parse(text);
    if (!tree) {
      m_Status = kJsonLoadFailure;
      return false;
    }
    // Taken before the call below, whose std::move may already have emptied `tree`.
    const JsonView root = tree->root();
    ReplaceTree(nullptr, std::move(tree), root);
    ChildIterator first(m_Root);
    // {"Invoice": {...}} sets the type to "Invoice"; an empty object or a non-object root keeps
    // the earlier type.
    if (m_Root.IsObject() && !first.AtEnd()) m_EntityType.assign(first.Key().data(), first.Key().size());
    return true;
  } catch (...) {
    m_Status = kJsonLoadFailure;
    return false;
  }
}

bool ZEVAJson::LoadXMLIntoDoc(const std::string& text) {
  try {
    if (LoadJSONIntoDoc(xml2json(text))) return true;
  } catch (...) {
  }
  // Overwrites the JSON failure text that LoadJSONIntoDoc may have just stored.
  m_Status = kXmlLoadFailure;
  return false;
}

bool ZEVAJson::LoadJSONResponseIntoDoc(const std::string& text, std::string& entityType) {
  try {
    std::shared_ptr<const LoadedTree> tree = LoadedTree::Parse(text);
    if (!tree) {
      m_Status = kResponseLoadFailure;
      return false;
    }
    JsonView chosen = tree->root();
    const JsonView queryResponse = chosen.Member("QueryResponse");
    if (queryResponse.exists()) {
      // With entityType "Invoice", {"QueryResponse": {"Invoice": [...]}} selects the array. If
      // only totalCount is there, the whole QueryResponse object is selected; with neither, the
      // load fails and the earlier tree stays.
      chosen = FindMemberExact(queryResponse, entityType);
      if (!chosen.exists()) {
        if (!queryResponse.Member("totalCount").exists()) {
          m_Status = kNoRecordsFound;
          return false;
        }
        entityType = "QueryResponse";
        chosen = queryResponse;
      }
    }
    ReplaceTree(nullptr, std::move(tree), chosen);
    m_EntityType = entityType;
    return true;
  } catch (...) {
    m_Status = kResponseLoadFailure;
    return false;
  }
}

void ZEVAJson::ShareLoadedTree(const ZEVAJson& source) {
  // A source with only a composed tree has a null m_Loaded, so this document ends up without a
  // tree.
  ReplaceTree(nullptr, source.m_Loaded, source.m_Loaded ? source.m_Root : JsonView());
  m_EntityType = source.m_EntityType;
  m_Status = source.m_Status;
}

std::string ZEVAJson::SGetJson() const {
  return DumpOneLine(m_Root);
}

std::string ZEVAJson::SGetJsonForRq() const {
  return DumpOneLine(FindMemberExact(m_Root, m_EntityType));
}

std::string ZEVAJson::getEntityType() const {
  return m_EntityType;
}

int32_t ZEVAJson::GetTotalCountFromResponse() const {
  const JsonView count = m_Root.Member("totalCount");
  if (!count.exists()) return -1;
  if (count.kind() == JsonView::kInteger) {
    // Compared in 64 bits before narrowing: 5000000000 becomes 2147483647 instead of wrapping.
    const int64_t value = count.IntegerValue();
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
  }
  // A count that is present but not a number, such as a string, gives 0, not the -1 of a missing
  // one.
  return ClampToInt32(count.kind() == JsonView::kReal ? count.RealValue() : 0.0);
}

bool ZEVAJson::AtEndOfList() const {
  return m_AtEnd;
}

const std::string& ZEVAJson::GetStatus() const {
  return m_Status;
}

// Neighbouring delimiters give an empty piece: "a,,b" split at ',' appends "a", "" and "b".
void ZEVAJson::split(const std::string& text, char delimiter, std::vector<std::string>& pieces) {
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
    pieces.emplace_back(text, start, at - start);
    start = at + 1;
  }
  if (start < text.size()) pieces.emplace_back(text, start);
}

bool ZEVAJson::ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // An empty `from` is found at position 0, so `to` is put in front of the text and the result is
  // true.
  const size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}
