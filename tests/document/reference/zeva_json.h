// The reading of documents on Jansson trees throughout (parse, cursors, field reading, json_dumps), kept
// as the reference that the loaded-tree implementation is compared with in tests and in the differential
// fuzzer. Every observable result of the two must agree.
#pragma once

#include <jansson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document/qojson_exception.h"
#include "tests/document/reference/member_index.h"

namespace reference {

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
// Cursor values are borrowed pointers into the tree the document owns; they stay valid for the document's
// life because nothing is removed from a tree except by replacing a member below the write cursor.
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
  bool HasWriteCursor() const;
  bool StoreField(json_t* target, const std::string& name, const std::string& value);
  bool OpenBatchElement(size_t index, std::string& result);
  void ReplaceTree(json_t* tree);
  void CloseAllRelatedLevels();
  void PopRelatedLevel();

  std::string m_Status;
  json_t* m_Doc;       // owned: one reference
  json_t* m_Record;    // borrowed
  json_t* m_RqCursor;  // borrowed
  json_t* m_RqParent;  // borrowed
  bool m_AtEnd;
  std::vector<json_t*> m_ParentStack;  // borrowed: enclosing scope of each open related level
  std::string m_EntityType;
  json_t* m_Scope;  // borrowed
  int32_t m_intIndex;
  std::vector<json_t*> m_RelatedStack;  // one reference each
  std::vector<int32_t> m_RelatedIndexStack;
  std::vector<int32_t> m_SavedIndexStack;
  std::vector<json_t*> m_RecordStack;  // borrowed
  std::vector<std::string> m_RelatedNameStack;
  // The containers above m_RqParent, innermost last. Kept apart from m_ParentStack (the read side's
  // scopes) so that mixing writing and reading on one document can never pop the other side's entries.
  std::vector<json_t*> m_RqParentStack;  // borrowed
  // Members of the last record read by GetValueForField; cleared by every write and every new tree.
  MemberIndex m_ScopeIndex;
};

}  // namespace reference
