/*
 * Lets one handle type read both simdjson and Jansson trees. A JsonView holds either a Jansson
 * pointer or a simdjson element, and its accessors branch on whether m_Jansson is null. Lookups by
 * name in a loaded object go through LoadedMembers, which steps over the raw tape words, while
 * ChildIterator uses each library's own means of iteration. ChildWalk keeps such an iterator
 * between calls, so that a walk in rising positions does not recount from the first child. The
 * views and iterators own nothing and depend on the tree staying in place.
 */
#include "document/json_view.h"

#include "document/name_match.h"

#include <cstring>
#include <type_traits>

namespace {

JsonView::Kind KindOf(const json_t* value) {
  switch (json_typeof(value)) {
    case JSON_OBJECT:
      return JsonView::kObject;
    case JSON_ARRAY:
      return JsonView::kArray;
    case JSON_STRING:
      return JsonView::kString;
    case JSON_INTEGER:
      return JsonView::kInteger;
    case JSON_REAL:
      return JsonView::kReal;
    case JSON_TRUE:
      return JsonView::kTrue;
    case JSON_FALSE:
      return JsonView::kFalse;
    case JSON_NULL:
      break;
  }
  return JsonView::kNull;
}

JsonView::Kind KindOf(simdjson::dom::element value) {
  using simdjson::dom::element_type;
  switch (value.type()) {
    case element_type::OBJECT:
      return JsonView::kObject;
    case element_type::ARRAY:
      return JsonView::kArray;
    case element_type::STRING:
      return JsonView::kString;
    case element_type::INT64:
      return JsonView::kInteger;
    case element_type::DOUBLE:
      return JsonView::kReal;
    case element_type::BOOL: {
      bool truth = false;
      return value.get_bool().get(truth) == simdjson::SUCCESS && truth ? JsonView::kTrue : JsonView::kFalse;
    }
    case element_type::UINT64:  // never in a loaded tree: refused at loading
    case element_type::NULL_VALUE:
      break;
  }
  return JsonView::kNull;
}

// An element is a position on its document's tape and nothing else, but simdjson gives no access to it: a
// member scan reads the tape itself, the names and their lengths straight from the string buffer (tape
// format: see loaded_tree.cpp), where simdjson's iterator would look every step up again.
struct TapePosition {
  const simdjson::dom::document* doc;
  size_t index;
};
static_assert(sizeof(simdjson::dom::element) == sizeof(TapePosition) &&
                  std::is_trivially_copyable<simdjson::dom::element>::value,
              "an element is a plain tape position");

TapePosition TapeOf(simdjson::dom::element value) {
  TapePosition at;
  // Copies bytes because element keeps these fields to itself. The assertion above checks only the
  // size, so TapePosition must also keep simdjson's order: document first, then index.
  std::memcpy(&at, static_cast<const void*>(&value), sizeof at);
  return at;
}

// The inverse of TapeOf. The index must be that of a value's first word, since the value's type is
// read from there.
simdjson::dom::element ElementAt(const simdjson::dom::document* doc, size_t index) {
  const TapePosition at{doc, index};
  simdjson::dom::element value;
  std::memcpy(static_cast<void*>(&value), &at, sizeof value);
  return value;
}

// The first member of the loaded object `object` whose name `matches`; none when none does.
template <typename Matches>
JsonView ScanLoadedObject(const JsonView& object, const Matches& matches) {
  // Only the matching member gets a JsonView; the others cost a name comparison and a step along
  // the tape.
  for (LoadedMembers members(object); !members.AtEnd(); members.Next()) {
    const std::string_view key = members.Key();
    if (matches(key.data(), key.size())) return members.ValueAt(members.ValuePosition());
  }
  return JsonView();
}

// By value: the result objects of simdjson's accessors are temporaries.
simdjson::dom::object AsObject(simdjson::dom::element value) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return simdjson::dom::object();
  return object;
}

simdjson::dom::array AsArray(simdjson::dom::element value) {
  simdjson::dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return simdjson::dom::array();
  return array;
}

}  // namespace

JsonView::JsonView(const json_t* value) : m_Jansson(value), m_Kind(value ? KindOf(value) : kNone) {}

// m_Jansson stays null, which together with a kind other than kNone marks a loaded value.
JsonView::JsonView(simdjson::dom::element value) : m_Loaded(value), m_Kind(KindOf(value)) {}

std::string_view JsonView::StringValue() const {
  // Either way the text is borrowed from the tree, with its length, so zero bytes inside it are
  // kept.
  if (m_Jansson != nullptr)
    return std::string_view(json_string_value(m_Jansson), json_string_length(m_Jansson));
  std::string_view text;
  return m_Loaded.get_string().get(text) == simdjson::SUCCESS ? text : std::string_view();
}

int64_t JsonView::IntegerValue() const {
  if (m_Jansson != nullptr) return json_integer_value(m_Jansson);
  int64_t value = 0;
  return m_Loaded.get_int64().get(value) == simdjson::SUCCESS ? value : 0;
}

double JsonView::RealValue() const {
  if (m_Jansson != nullptr) return json_real_value(m_Jansson);
  double value = 0;
  return m_Loaded.get_double().get(value) == simdjson::SUCCESS ? value : 0;
}

size_t JsonView::NotedSize() const {
  if (m_Kind == kObject) {
    return m_Jansson != nullptr ? json_object_size(m_Jansson) : AsObject(m_Loaded).size();
  }
  if (m_Kind == kArray) {
    return m_Jansson != nullptr ? json_array_size(m_Jansson) : AsArray(m_Loaded).size();
  }
  return 0;
}

size_t JsonView::Size() const {
  const size_t noted = NotedSize();
  // A loaded count below 0xFFFFFF is exact: 16,777,214 is returned as it is, while 16,777,215 may
  // stand for more and is counted below. Jansson's counts have no such limit.
  if (noted < kSaturatedCount || m_Jansson != nullptr) return noted;
  size_t count = 0;
  for (ChildIterator it(*this); !it.AtEnd(); it.Next()) ++count;
  return count;
}

JsonView JsonView::ElementAt(size_t index) const {
  if (m_Kind != kArray) return JsonView();
  if (m_Jansson != nullptr) return JsonView(json_array_get(m_Jansson, index));
  simdjson::dom::element element;
  if (AsArray(m_Loaded).at(index).get(element) != simdjson::SUCCESS) return JsonView();
  return JsonView(element);
}

JsonView JsonView::Member(std::string_view name) const {
  if (m_Kind != kObject) return JsonView();
  // The length goes along because a string_view need not end in a zero byte.
  if (m_Jansson != nullptr) return JsonView(json_object_getn(m_Jansson, name.data(), name.size()));
  // A loaded tree holds each name once per object, so the first match is the only one.
  return ScanLoadedObject(*this, [name](const char* key, size_t length) {
    // The length test first keeps memcmp inside both names, and an empty name skips it since its
    // data pointer may be null.
    return length == name.size() && (length == 0 || std::memcmp(key, name.data(), length) == 0);
  });
}

JsonView JsonView::MemberIgnoreCase(std::string_view name) const {
  if (m_Kind != kObject) return JsonView();
  if (m_Jansson == nullptr) {
    // Most names are passed on their length alone.
    return ScanLoadedObject(*this, [name](const char* key, size_t length) {
      return length == name.size() && EqualsIgnoreAsciiCase(key, length, name.data(), name.size());
    });
  }
  // Jansson's own lookup is case-sensitive, so the members are compared one by one.
  for (ChildIterator it(*this); !it.AtEnd(); it.Next()) {
    const std::string_view key = it.Key();
    if (EqualsIgnoreAsciiCase(key.data(), key.size(), name.data(), name.size())) return it.Value();
  }
  return JsonView();
}

LoadedMembers::LoadedMembers(const JsonView& object) {
  const TapePosition at = TapeOf(object.m_Loaded);
  m_Document = at.doc;
  m_Tape = at.doc->tape.get();
  m_Strings = at.doc->string_buf.get();
  // at.index is the opening word, so the first name, or the closing word of an empty object, comes
  // next.
  m_At = at.index + 1;
  // The cast keeps the low 32 bits, the index past the closing word. For {"a":1} opened at word 1,
  // the name is at 2, the integer takes 3 and 4 and the closing word is 5: the low bits hold 6 and
  // m_End is 5.
  m_End = static_cast<uint32_t>(m_Tape[at.index]) - 1;
}

JsonView LoadedMembers::ValueAt(size_t position) const {
  return JsonView(ElementAt(m_Document, position));
}

bool JsonView::SameContainer(const JsonView& other) const {
  if (m_Kind != other.m_Kind) return false;
  // A composed and a loaded container compare unequal here, since only one of the pointers is
  // null.
  if (m_Jansson != nullptr || other.m_Jansson != nullptr) return m_Jansson == other.m_Jansson;
  // An element is a (document, tape position) pair with no accessor: compare the pairs as bytes.
  static_assert(std::is_trivially_copyable<simdjson::dom::element>::value, "an element is a plain position");
  return std::memcmp(&m_Loaded, &other.m_Loaded, sizeof m_Loaded) == 0;
}

ChildIterator::ChildIterator(const JsonView& container) : m_Kind(container.kind()) {
  if (m_Kind != JsonView::kObject && m_Kind != JsonView::kArray) {
    // Scalars and none are folded into one kind, for which AtEnd() is true at once.
    m_Kind = JsonView::kNone;
    return;
  }
  if (container.m_Jansson != nullptr) {
    // Jansson's iteration functions take a non-const pointer; the tree is only read through it.
    m_Container = const_cast<json_t*>(container.m_Jansson);
    if (m_Kind == JsonView::kObject) m_ObjectIter = json_object_iter(m_Container);
    return;
  }
  m_Loaded = true;
  if (m_Kind == JsonView::kObject) {
    // The local object may go away: its iterators hold their own tape positions in the document.
    const simdjson::dom::object object = AsObject(container.m_Loaded);
    m_Member = object.begin();
    m_MemberEnd = object.end();
  } else {
    const simdjson::dom::array array = AsArray(container.m_Loaded);
    m_Element = array.begin();
    m_ElementEnd = array.end();
  }
}

bool ChildIterator::AtEnd() const {
  switch (m_Kind) {
    case JsonView::kObject:
      return m_Loaded ? !(m_Member != m_MemberEnd) : m_ObjectIter == nullptr;
    case JsonView::kArray:
      return m_Loaded ? !(m_Element != m_ElementEnd) : m_Index >= json_array_size(m_Container);
    default:
      return true;
  }
}

std::string_view ChildIterator::Key() const {
  if (m_Kind != JsonView::kObject) return std::string_view();
  if (m_Loaded) return m_Member.key();
  return std::string_view(json_object_iter_key(m_ObjectIter), json_object_iter_key_len(m_ObjectIter));
}

JsonView ChildIterator::Value() const {
  if (m_Kind == JsonView::kObject) {
    return m_Loaded ? JsonView(m_Member.value()) : JsonView(json_object_iter_value(m_ObjectIter));
  }
  return m_Loaded ? JsonView(*m_Element) : JsonView(json_array_get(m_Container, m_Index));
}

void ChildIterator::Next() {
  if (m_Kind == JsonView::kObject) {
    if (m_Loaded) {
      ++m_Member;
    } else {
      m_ObjectIter = json_object_iter_next(m_Container, m_ObjectIter);
    }
  } else if (m_Kind == JsonView::kArray) {
    if (m_Loaded) {
      ++m_Element;
    } else {
      ++m_Index;
    }
  }
}

JsonView ChildWalk::At(const JsonView& container, size_t position) {
  // A composed array is indexed directly and leaves the saved position alone.
  if (container.IsArray() && container.jansson() != nullptr) return container.ElementAt(position);
  // The iterator only goes forward, so an earlier position starts over: after 0, 1, 2, a request
  // for 1 rebuilds it and steps once.
  if (!m_Valid || position < m_Position || !m_Container.SameContainer(container)) {
    m_Container = container;
    m_Iterator = ChildIterator(container);
    m_Position = 0;
    m_Valid = true;
  }
  // Past the end, m_Position stays at the child count: with 3 children, position 5 stops at 3, and
  // a later request for 2 starts over.
  while (m_Position < position && !m_Iterator.AtEnd()) {
    m_Iterator.Next();
    ++m_Position;
  }
  return m_Iterator.AtEnd() ? JsonView() : m_Iterator.Value();
}
