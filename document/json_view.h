#pragma once

#include <jansson.h>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// A loaded tree notes the number of children of each container in 24 bits and stops counting there: a
// container noted with this count has at least that many.
constexpr size_t kSaturatedCount = 0xFFFFFF;

// A borrowed, read-only handle on one value of either kind of document tree: a loaded tree (simdjson's DOM)
// or a composed one (Jansson). Cursors, field reading and dumping read both kinds through this one type.
// Cheap to copy. A default-constructed view is "none": the value that is not there.
//
// REQUIRES: the tree outlives the view; a Jansson value is not freed or replaced while a view of it is used.
class JsonView {
 public:
  enum Kind : uint8_t { kNone, kObject, kArray, kString, kInteger, kReal, kTrue, kFalse, kNull };

  JsonView() = default;
  // Null gives none.
  explicit JsonView(const json_t* value);
  explicit JsonView(simdjson::dom::element value);

  Kind kind() const { return m_Kind; }
  bool exists() const { return m_Kind != kNone; }
  bool IsObject() const { return m_Kind == kObject; }
  bool IsArray() const { return m_Kind == kArray; }
  bool IsNumber() const { return m_Kind == kInteger || m_Kind == kReal; }

  // REQUIRES: the matching kind.
  std::string_view StringValue() const;
  int64_t IntegerValue() const;
  double RealValue() const;

  // Members of an object or elements of an array; 0 for anything else. Constant time, except for a loaded
  // container of kSaturatedCount children or more, whose children are counted one by one: ask HasChildren()
  // where that is all that matters.
  size_t Size() const;
  // Size(), or kSaturatedCount for a loaded container of that many children or more. Constant time.
  size_t NotedSize() const;
  // True for an object with a member or an array with an element. Constant time.
  bool HasChildren() const { return NotedSize() != 0; }
  // The element at `index` of an array (none past the end or for a non-array). Constant time for composed
  // arrays, linear for loaded ones: walks use ChildWalk instead.
  JsonView ElementAt(size_t index) const;
  // The member named exactly `name`; none when absent or not an object.
  JsonView Member(std::string_view name) const;
  // The first member, in document order, whose name equals `name` without regard to ASCII case; none when
  // absent or not an object.
  JsonView MemberIgnoreCase(std::string_view name) const;

  // The same value of the same tree. Objects and arrays only; for scalars the result is unspecified.
  bool SameContainer(const JsonView& other) const;

  // The composed value, or null for a loaded one.
  const json_t* jansson() const { return m_Jansson; }

 private:
  friend class ChildIterator;
  friend class LoadedMembers;
  const json_t* m_Jansson = nullptr;
  simdjson::dom::element m_Loaded;
  Kind m_Kind = kNone;
};

// Steps through the members of an object or the elements of an array in document order.
// REQUIRES: the container is not changed while the iterator is used.
class ChildIterator {
 public:
  ChildIterator() = default;
  // An iterator at the first child; at its end at once for an empty container or a non-container.
  explicit ChildIterator(const JsonView& container);
  bool AtEnd() const;
  // REQUIRES: !AtEnd(). Key(): objects only (the empty name for an array element).
  std::string_view Key() const;
  JsonView Value() const;
  void Next();

 private:
  JsonView::Kind m_Kind = JsonView::kNone;
  bool m_Loaded = false;
  // Composed trees.
  json_t* m_Container = nullptr;
  void* m_ObjectIter = nullptr;
  size_t m_Index = 0;
  // Loaded trees.
  simdjson::dom::object::iterator m_Member, m_MemberEnd;
  simdjson::dom::array::iterator m_Element, m_ElementEnd;
};

namespace loaded_tape {
// By tape type: the words a value takes on a loaded tree's tape, or 0 for an object or array.
struct ValueWords {
  constexpr ValueWords() : words() {
    for (size_t& w : words) w = 1;
    words[static_cast<unsigned char>('{')] = words[static_cast<unsigned char>('[')] = 0;
    words[static_cast<unsigned char>('l')] = words[static_cast<unsigned char>('u')] =
        words[static_cast<unsigned char>('d')] = 2;
  }
  size_t words[256];
};
inline constexpr ValueWords kValueWords{};
}  // namespace loaded_tape

// Reads the members of a loaded object in document order straight from its tape, so that a reader can keep
// the names it has passed and where their values are, and find them again without another scan.
// REQUIRES: the tree outlives the reader.
class LoadedMembers {
 public:
  LoadedMembers() = default;
  // REQUIRES: `object` is a loaded object.
  explicit LoadedMembers(const JsonView& object);
  bool AtEnd() const { return m_At >= m_End; }
  // REQUIRES: !AtEnd(). Inline, with Next: a field read passes a dozen members of a record this way.
  std::string_view Key() const {
    // A name's word holds its place in the string buffer: a 32-bit length, then the bytes.
    const uint8_t* key = m_Strings + (m_Tape[m_At] & simdjson::internal::JSON_VALUE_MASK);
    uint32_t length;
    std::memcpy(&length, key, sizeof length);
    return std::string_view(reinterpret_cast<const char*>(key + sizeof length), length);
  }
  // Where the value of the member at hand is: for ValueAt.
  size_t ValuePosition() const { return m_At + 1; }
  // REQUIRES: !AtEnd().
  void Next() {
    const uint64_t word = m_Tape[m_At + 1];
    const size_t words = loaded_tape::kValueWords.words[word >> 56];
    // An object or array: its opening word's low 32 bits are the index past its closing word.
    m_At = words != 0 ? m_At + 1 + words : static_cast<uint32_t>(word);
  }
  // The value at a position ValuePosition() answered.
  JsonView ValueAt(size_t position) const;

 private:
  const simdjson::dom::document* m_Document = nullptr;
  const uint64_t* m_Tape = nullptr;
  const uint8_t* m_Strings = nullptr;
  size_t m_At = 0;   // the member name at hand
  size_t m_End = 0;  // the object's closing word
};

// The child at a position of a container, found in constant time when positions go up one by one (a
// record walk) and by counting from the first otherwise; asked about another container, it starts over.
// Never relies on a loaded container's noted count, so it walks to the real end of any container.
// REQUIRES: Reset() whenever the container may have changed.
class ChildWalk {
 public:
  // None past the last child.
  JsonView At(const JsonView& container, size_t position);
  void Reset() { m_Valid = false; }

 private:
  bool m_Valid = false;
  JsonView m_Container;
  size_t m_Position = 0;  // the child m_Iterator is on
  ChildIterator m_Iterator;
};
