#pragma once

// The node-level steps of xml2json, for code that already holds a parsed RapidXML tree.

#include <rapidjson/document.h>
#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

// The members of one JSON object while it is formed from an element: each member name with the values given
// under it, in the order the repeated-name rule leaves them (see to_array_form). The object is written only
// once its layout is complete, so every object and array of the tree is allocated once at its final size.
// Names and texts are borrowed, not copied: they live in the parsed buffer or in the tree's pool.
class MemberLayout {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // An element (converted when the object is written) or a text (an attribute's value, a text node's).
  struct Value {
    const rapidxml::xml_node<>* element;
    std::string_view text;
    uint32_t next;  // the next value under the same name, or kNone
  };
  struct Member {
    std::string_view name;
    uint32_t first;
    uint32_t last;
    uint32_t count;  // 2 or more: written as an array
  };

  void Clear();
  // Adds a value (an element, or else `text`) under `name`, merging a repeated name (see to_array_form).
  void Add(std::string_view name, const rapidxml::xml_node<>* element, std::string_view text);

  const std::vector<Member>& members() const { return members_; }
  const Value& value(uint32_t index) const { return values_[index]; }

 private:
  uint32_t Find(std::string_view name) const;
  uint32_t FindIndexed(std::string_view name);
  void Merge(uint32_t member, uint32_t value);

  std::vector<Member> members_;
  std::vector<Value> values_;
  // Member positions by name, kept once an object has many names, so that a wide element is not quadratic.
  std::unordered_map<std::string_view, uint32_t> index_;
};

// Sets `out` to the JSON value of one node (see xml2json), allocated from `allocator`, borrowing its texts
// from the parsed buffer. `depth` is the node's nesting level; an element deeper than kMaxXmlDepth throws
// std::runtime_error. Iterative: the nesting below `node` does not use the stack.
void traverse_node(const rapidxml::xml_node<>* node, rapidjson::Value& out,
                   rapidjson::Document::AllocatorType& allocator, size_t depth);

// As traverse_node, for the object of all top-level elements of `document` into `out`.
void traverse_document(const rapidxml::xml_document<>& document, rapidjson::Document& out);

// Adds a member "@<name>" to `layout` for each attribute of `element`, in document order; the names are
// made in `allocator`.
void add_attributes(const rapidxml::xml_node<>* element, MemberLayout& layout,
                    rapidjson::Document::AllocatorType& allocator);

// Adds `value` under `name` to `layout`. A repeated name turns the member into an array of every value so
// far, removed and re-added as the object's last member; the removal moves the last member into the removed
// member's place (as RapidJSON's member removal does).
inline void to_array_form(std::string_view name, MemberLayout& layout, const MemberLayout::Value& value) {
  layout.Add(name, value.element, value.text);
}
