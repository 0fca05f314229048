#pragma once

#include <jansson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/json_view.h"
#include "document/loaded_tree.h"
#include "document/member_index.h"
#include "document/qojson_exception.h"

// True for the contact fields written as a one-member wrapper object ("PrimaryPhone" -> {"FreeFormNumber":
// v}); compared after upper-casing the name.
bool HasAlternateValueName(const std::string& field);

// True for the related-record names that are elements of a JSON array ("Line", "LinkedTxn", ...);
// exact and case-sensitive.
bool IsALineItem(const std::string& name);

// One JSON document: a request being composed (write cursor) or a response being read (read cursor).
//
// Every failing operation stores a text in the status (GetStatus) and returns false or "!!ERROR!!";
// a successful one leaves the status as it was. No operation throws except the entity-type constructor.
// Cursor values are borrowed views into the tree the document owns; they stay valid for the document's
// life because nothing is removed from a tree except by replacing a member below the write cursor, and a
// related record the read cursor is on holds a reference. No document nests deeper than kMaxDocumentDepth:
// a related record or wrapped field that would pass it is refused with a status text.
// Not thread-safe: one caller at a time.
class ZEVAJson {
 public:
  // Status "Success", entity type "UNKNOWN", index -1, no tree: a document to be loaded from text.
  ZEVAJson();
  // A request document: {"<entityType>": {}} with the write cursor on the inner object.
  // Throws QOJSON_Exception (kind 1) only if that tree cannot be made (out of memory, or an entity type
  // that is not valid UTF-8).
  explicit ZEVAJson(const std::string& entityType);
  ~ZEVAJson();
  ZEVAJson(const ZEVAJson&) = delete;
  ZEVAJson& operator=(const ZEVAJson&) = delete;

  // Loading. A successful load replaces any earlier tree and drops every cursor; a failed one changes
  // nothing but the status.
  bool LoadJSONIntoDoc(const std::string& text);
  bool LoadXMLIntoDoc(const std::string& text);
  // Loads a service answer: for a query result the document becomes the entity array inside
  // "QueryResponse" (or, for a count, the "QueryResponse" object, and `entityType` becomes "QueryResponse").
  bool LoadJSONResponseIntoDoc(const std::string& text, std::string& entityType);
  // Makes this document read the tree `source` loaded (shared, not copied), with its own cursors at the
  // start, `source`'s entity type and status; without a loaded tree in `source`, this document has none.
  void ShareLoadedTree(const ZEVAJson& source);

  // Reading out.
  std::string SGetJson() const;       // the whole tree on one line; "" without a tree
  std::string SGetJsonForRq() const;  // the root's member named by the entity type; "" when absent
  std::string getEntityType() const;
  int32_t GetTotalCountFromResponse() const;  // "totalCount" truncated toward zero; -1 when absent
  bool AtEndOfList() const;
  const std::string& GetStatus() const;

  // Appends the pieces of `text` between delimiters, the way a line reader reads: every delimiter ends a
  // piece, and trailing text forms a last piece only when it is not empty ("a=" -> "a"; "" -> nothing).
  static void split(const std::string& text, char delimiter, std::vector<std::string>& pieces);
  // Replaces the first occurrence of `from` only. False (text unchanged) when `from` does not occur.
  static bool ReplaceAll(std::string& text, const std::string& from, const std::string& to);

  // Request writing. REQUIRES a write cursor (a document made by the entity-type constructor); without one
  // these fail with a status text and store nothing.
  bool AddFieldWithValue(const std::string& field, const std::string& value);
  // New reference: the wrapper object of a wrapped-value field holding `value` as a string; an empty object
  // for any other name. Null if `value` is not valid UTF-8 or memory runs out.
  json_t* GetRealFieldName(const std::string& field, const std::string& value);
  bool AddRelatedRecord(const std::string& name);
  bool RqCloseRelatedRecord();

  // Response cursor.
  bool OpenFirstRecord();
  bool OpenNextRecord();
  bool OpenFirstRelatedRecord(const std::string& name);
  bool OpenNextRelatedRecord();
  bool RsCloseRelatedRecord();
  std::string OpenFirstBatchRecord();
  std::string OpenNthBatchRecord(int32_t n);

  // Field reading from the record under the read cursor; names match without regard to ASCII case.
  std::string GetValueForField(const std::string& field, const std::string& parent);
  // Borrowed: the inner value of a wrapped contact field (the first member named FreeFormNumber, Address,
  // URI or value in any case); null when there is none or the member's value is not an object.
  json_t* GetRealFieldValueField(json_t* member);

  // OAuth answers. These parse `text` on the side and keep no tree; only the status may change.
  std::string GetDiscoveryElement(const std::string& text, const std::string& name);
  std::vector<std::string> GetAuthorizationElements(const std::string& text);

 private:
  // One open related level of the read cursor.
  struct RelatedLevel {
    JsonView parent;     // the scope the level was opened from
    JsonView record;     // the related record under the cursor
    json_t* hold;        // one reference to a composed record, so that a write cannot free it; or null
    int32_t savedIndex;  // the enclosing level's index
    int32_t index;       // the record's position in its array
    std::string name;
    JsonView member;  // the parent's member of that name, as found on opening: a loaded tree never changes
    ChildWalk walk;   // through the array of a loaded tree
    // The lookups in `parent`, handed back to the read cursor on closing: reading a record's fields between
    // its related records does not make the record's names be indexed again.
    MemberIndex enclosingIndex;
  };

  bool HasWriteCursor() const;
  bool StoreField(json_t* target, const std::string& name, const std::string& value);
  bool OpenBatchElement(size_t index, std::string& result);
  // Takes over `composed` (one reference) or `loaded`, whichever is given; `root` is a view into it.
  void ReplaceTree(json_t* composed, std::shared_ptr<const LoadedTree> loaded, JsonView root);
  void CloseAllRelatedLevels();
  void PopRelatedLevel();
  // Drops what the read side remembers about the tree's layout; called before every write.
  void ForgetReadCaches();
  JsonView InnerValueOf(const JsonView& member) const;

  std::string m_Status;
  json_t* m_Doc;                               // a composed tree, owned: one reference; or null
  std::shared_ptr<const LoadedTree> m_Loaded;  // a loaded tree, or null
  JsonView m_Root;                             // the document in either tree; none without a tree
  JsonView m_Record;
  json_t* m_RqCursor;  // borrowed
  json_t* m_RqParent;  // borrowed
  bool m_AtEnd;
  std::string m_EntityType;
  JsonView m_Scope;
  int32_t m_intIndex;
  std::vector<RelatedLevel> m_Related;
  std::vector<JsonView> m_RecordStack;
  // The containers above m_RqParent, innermost last, each with the write cursor's depth below it. Kept apart
  // from m_Related (the read side's scopes) so that mixing writing and reading on one document can never pop
  // the other side's entries.
  std::vector<json_t*> m_RqParentStack;  // borrowed
  std::vector<size_t> m_RqDepthStack;
  size_t m_RqDepth;  // nesting level of m_RqCursor: the entity object is at level 2
  // Lookups by name, each in the last object it was asked about: the record under the read cursor, the
  // member object a "parent::child" field is read from, and the document itself. Cleared by every write
  // and every new tree.
  MemberIndex m_ScopeIndex;
  MemberIndex m_ParentIndex;
  MemberIndex m_RootIndex;
  // The top-level records in document order, stepped one at a time by OpenNextRecord; the elements of a
  // batch answer, by the batch operations.
  ChildWalk m_TopWalk;
  ChildWalk m_BatchWalk;
};
