/*
 * Builds the request tree in place through a write cursor, the object that new members go into.
 * AddFieldWithValue sets a string, a boolean or a wrapped value at the cursor or one object below
 * it; AddRelatedRecord attaches a new object and moves the cursor into it; RqCloseRelatedRecord
 * moves it back out. The cursor, its parent and its depth change together, with two stacks of
 * equal height holding the outer parents and depths. On failure these three calls return false and
 * set m_Status.
 */
#include <cstdint>
#include <cstring>

#include "document/json_text.h"
#include "document/name_match.h"
#include "document/zeva_json.h"

namespace {

const char kAddFieldFailure[] = "Unhandled exception in RqAddFieldWithValue.";
const char kAddRelatedFailure[] = "Unhandled exception in RqAddRelatedRecord.";
const char kNoWriteCursor[] = "No request record is open for writing.";
const char kParentNotObject[] = "Field cannot be added: the parent member is not an object.";
const char kLineItemNotArray[] =
    "Related record cannot be added: the existing member of that name is not an array.";
const char kTooDeepRecord[] = "Related record cannot be added: the request would nest more than 1000 levels.";
const char kTooDeepField[] = "Field cannot be added: the request would nest more than 1000 levels.";

// Matched byte for byte by IsALineItem: a name listed here makes AddRelatedRecord append to an
// array, while any other, "line" included, becomes a plain object member.
const char* const kLineItemNames[] = {"Line",         "LinkedTxn",        "CustomField",      "TaxLine",
                                      "BudgetDetail", "TaxRateDetail",    "TaxRateDetails",   "AttachableRef",
                                      "NameValue",    "BatchItemRequest", "BatchItemResponse"};

struct WrappedField {
  const char* upperName;
  size_t upperLength;
  const char* innerName;
};
#define NAME_AND_LENGTH(text) text, sizeof(text) - 1
constexpr WrappedField kWrappedFields[] = {
    {NAME_AND_LENGTH("PRIMARYPHONE"), "FreeFormNumber"},
    {NAME_AND_LENGTH("ALTERNATEPHONE"), "FreeFormNumber"},
    {NAME_AND_LENGTH("MOBILE"), "FreeFormNumber"},
    {NAME_AND_LENGTH("FAX"), "FreeFormNumber"},
    {NAME_AND_LENGTH("PRIMARYEMAILADDR"), "Address"},
    {NAME_AND_LENGTH("BILLEMAIL"), "Address"},
    {NAME_AND_LENGTH("WEBADDR"), "URI"},
    {NAME_AND_LENGTH("CUSTOMERMEMO"), "value"},
};

#undef NAME_AND_LENGTH

// A bit for each length of a wrapped field's name.
constexpr uint32_t WrappedLengths() {
  uint32_t lengths = 0;
  for (const WrappedField& wrapped : kWrappedFields) lengths |= uint32_t{1} << wrapped.upperLength;
  return lengths;
}
// The length rule is enforced by evaluating the call: a shift by 32 or more is no constant
// expression, so the build stops whatever the comparison says.
static_assert(WrappedLengths() != 0, "every wrapped name is shorter than 32 bytes");

// Null for a name that is not a wrapped-value field.
// Allocates nothing: field reading asks this for every value it reads.
const char* WrapperMemberName(const std::string& field) {
  // Most names have none of the wrapped fields' lengths.
  constexpr uint32_t kLengths = WrappedLengths();
  // The size test must come first, since shifting a 32-bit value by 32 or more is undefined. "Fax"
  // passes on bit 3, while a name of 4 bytes finds bit 4 clear and returns without a comparison.
  if (field.size() >= 32 || (kLengths >> field.size() & 1u) == 0) return nullptr;
  for (const WrappedField& wrapped : kWrappedFields) {
    if (EqualsIgnoreAsciiCase(field.data(), field.size(), wrapped.upperName, wrapped.upperLength)) {
      return wrapped.innerName;
    }
  }
  return nullptr;
}

bool IsSparseTrue(const std::string& value) {
  return value == "t" || value == "true" || value == "yes" || value == "y" || value == "1";
}

// Reallocates only when full, with capacities such as 0, 8, 24, 56, so that the next push_back
// needs no allocation.
template <typename T>
void ReserveOneMore(std::vector<T>& list) {
  if (list.size() == list.capacity()) list.reserve(list.capacity() * 2 + 8);
}

// Takes over `value` (a new reference) whatever the outcome.
bool SetMember(json_t* object, const std::string& name, json_t* value) {
  // Null means the value could not be built, for example from bytes that are not UTF-8; Jansson's
  // setter releases the value itself when it fails.
  if (value == nullptr) return false;
  return json_object_setn_new(object, name.data(), name.size(), value) == 0;
}

}  // namespace

bool HasAlternateValueName(const std::string& field) {
  return WrapperMemberName(field) != nullptr;
}

bool IsALineItem(const std::string& name) {
  for (const char* lineItem : kLineItemNames) {
    if (name == lineItem) return true;
  }
  return false;
}

bool ZEVAJson::HasWriteCursor() const {
  return m_RqCursor != nullptr;
}

// Returns a new reference: "Mobile" with "555" gives {"FreeFormNumber":"555"}, a name that is not
// wrapped gives an empty object, and null means that memory ran out or the value was refused.
json_t* ZEVAJson::GetRealFieldName(const std::string& field, const std::string& value) {
  json_t* wrapper = json_object();
  const char* inner = WrapperMemberName(field);
  if (wrapper == nullptr || inner == nullptr) return wrapper;
  if (json_object_set_new(wrapper, inner, json_stringn(value.data(), value.size())) != 0) {
    json_decref(wrapper);
    return nullptr;
  }
  return wrapper;
}

// Sets `target`'s member `name` to `value`, wrapped when the name is a wrapped-value field.
bool ZEVAJson::StoreField(json_t* target, const std::string& name, const std::string& value) {
  json_t* stored =
      HasAlternateValueName(name) ? GetRealFieldName(name, value) : json_stringn(value.data(), value.size());
  return SetMember(target, name, stored);
}

bool ZEVAJson::AddFieldWithValue(const std::string& field, const std::string& value) {
  ForgetReadCaches();
  try {
    if (!HasWriteCursor()) {
      m_Status = kNoWriteCursor;
      return false;
    }
    std::string path(field);
    // Both separators mean the same: "Parent::Child" and "Parent|Child" yield two pieces. Pieces
    // after the second are not used.
    ReplaceAll(path, "::", "|");
    std::vector<std::string> pieces;
    split(path, '|', pieces);
    if (pieces.empty()) {
      m_Status = kAddFieldFailure;
      return false;
    }

    // A member path and a wrapped value each put an object below the cursor.
    const size_t addedLevels = (pieces.size() > 1 ? 1u : 0u) +
                               (HasAlternateValueName(pieces.size() > 1 ? pieces[1] : pieces[0]) ? 1u : 0u);
    // At depth 999, "Parent|Mobile" adds two levels and is refused at 1001 against the limit of
    // 1000; a plain "Name" adds none.
    if (m_RqDepth + addedLevels > kMaxDocumentDepth) {
      m_Status = kTooDeepField;
      return false;
    }

    if (pieces.size() == 1) {
      std::string name = pieces[0];
      const std::string upper = ToUpperAscii(name);
      if (upper == "VALUE") name = "value";
      bool stored;
      // Stored under another name and as a JSON boolean, not a string; only a path of one piece
      // gets this treatment.
      if (upper == "SPARSEUPDATE") {
        stored = SetMember(m_RqCursor, "sparse", json_boolean(IsSparseTrue(value)));
      } else {
        stored = StoreField(m_RqCursor, name, value);
      }
      if (!stored) m_Status = kAddFieldFailure;
      return stored;
    }

    const std::string& parent = pieces[0];
    std::string child = pieces[1];
    if (ToUpperAscii(child) == "VALUE") child = "value";
    json_t* existing = FindMemberExact(m_RqCursor, parent);
    if (existing != nullptr && !json_is_object(existing)) {
      m_Status = kParentNotObject;
      return false;
    }
    // An existing object is borrowed from the tree and filled in place; a new one is ours until
    // SetMember takes it over.
    json_t* memberObject = existing != nullptr ? existing : json_object();
    bool stored = memberObject != nullptr && StoreField(memberObject, child, value);
    // A new object is attached only once its field is stored, so a failure leaves no empty member
    // behind.
    if (existing == nullptr) {
      if (stored) {
        stored = SetMember(m_RqCursor, parent, memberObject);
      } else {
        json_decref(memberObject);
      }
    }
    if (!stored) m_Status = kAddFieldFailure;
    return stored;
  } catch (...) {
    m_Status = kAddFieldFailure;
    return false;
  }
}

bool ZEVAJson::AddRelatedRecord(const std::string& name) {
  ForgetReadCaches();
  try {
    if (!HasWriteCursor()) {
      m_Status = kNoWriteCursor;
      return false;
    }
    // A line item is an object inside an array: two levels below the cursor.
    const bool lineItem = IsALineItem(name);
    const size_t depth = m_RqDepth + (lineItem ? 2 : 1);
    if (depth > kMaxDocumentDepth) {
      m_Status = kTooDeepRecord;
      return false;
    }
    // So that nothing below can throw; the capacity grows by doubling, so that an add costs the same at
    // any depth.
    ReserveOneMore(m_RqParentStack);
    ReserveOneMore(m_RqDepthStack);
    json_t* record = json_object();
    if (record == nullptr) {
      m_Status = kAddRelatedFailure;
      return false;
    }
    bool attached;
    if (lineItem) {
      json_t* array = FindMemberExact(m_RqCursor, name);
      if (array != nullptr && !json_is_array(array)) {
        json_decref(record);
        m_Status = kLineItemNotArray;
        return false;
      }
      if (array != nullptr) {
        attached = json_array_append(array, record) == 0;
      } else {
        array = json_array();
        if (array == nullptr || json_array_append(array, record) != 0) {
          json_decref(array);
          attached = false;
        } else {
          attached = SetMember(m_RqCursor, name, array);
        }
      }
    } else {
      // Replaces a member that already has this name, unlike the append above.
      attached = json_object_setn(m_RqCursor, name.data(), name.size(), record) == 0;
    }
    if (!attached) {
      json_decref(record);
      m_Status = kAddRelatedFailure;
      return false;
    }
    m_RqParentStack.push_back(m_RqParent);
    m_RqDepthStack.push_back(m_RqDepth);
    json_decref(record);  // the tree holds it now
    m_RqParent = m_RqCursor;
    m_RqCursor = record;
    m_RqDepth = depth;
    return true;
  } catch (...) {
    m_Status = kAddRelatedFailure;
    return false;
  }
}

bool ZEVAJson::RqCloseRelatedRecord() {
  if (!HasWriteCursor()) {
    m_Status = kNoWriteCursor;
    return false;
  }
  // Closing with nothing open succeeds and leaves the cursor where it is.
  if (m_RqParentStack.empty()) return true;
  // The order matters: the cursor takes the parent before the parent is overwritten from the
  // stack. With B open inside A inside the root, the cursor goes from B to A and the parent from A
  // to the root.
  m_RqCursor = m_RqParent;
  m_RqParent = m_RqParentStack.back();
  m_RqDepth = m_RqDepthStack.back();
  m_RqParentStack.pop_back();
  m_RqDepthStack.pop_back();
  return true;
}
