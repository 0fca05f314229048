#include "document/xml_nodes.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "document/xml_screen.h"

namespace {

constexpr std::string_view kTextName = "#text";
// Up to this many names a linear search is quicker than the index.
constexpr size_t kIndexedFrom = 16;

using Node = rapidxml::xml_node<>;

bool IsText(const Node* node) {
  return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}

std::string_view TextOf(const Node* node) {
  return std::string_view(node->value(), node->value_size());
}

rapidjson::SizeType Size(size_t size) {
  return static_cast<rapidjson::SizeType>(size);
}

// The SAX events of a node's JSON value, sent to a RapidJSON document that builds the tree from them
// (`Populate`). Objects are walked from an explicit stack with one layout per open level, reused from one
// element to the next, so the walk allocates only while the tree grows deeper or wider than before.
class NodeEvents {
 public:
  explicit NodeEvents(rapidjson::Document::AllocatorType& allocator) : allocator_(allocator) {}

  void SendNode(const Node* node, size_t depth) {
    if (IsText(node)) {
      sink_->String(node->value(), Size(node->value_size()), false);
      return;
    }
    Open(node, depth);
    Walk();
  }

  void SendDocument(const rapidxml::xml_document<>& document) {
    MemberLayout& layout = LayoutForNextLevel();
    // Top-level nodes are named as they are, even a CDATA section (whose name is empty).
    for (const Node* node = document.first_node(); node != nullptr; node = node->next_sibling()) {
      const std::string_view name(node->name(), node->name_size());
      if (IsText(node)) {
        to_array_form(name, layout, MemberLayout::Value{nullptr, TextOf(node), MemberLayout::kNone});
      } else {
        to_array_form(name, layout, MemberLayout::Value{node, {}, MemberLayout::kNone});
      }
    }
    sink_->StartObject();
    open_.push_back(Level{0, 0, MemberLayout::kNone, false});
    Walk();
  }

  void SetSink(rapidjson::Document& sink) { sink_ = &sink; }

 private:
  struct Level {
    size_t depth;  // of the element whose object is open (0 for the document)
    size_t member;
    uint32_t value;  // the next value of the current member
    bool inMember;   // the current member's name (and array) written
  };

  MemberLayout& LayoutForNextLevel() {
    if (layouts_.size() <= open_.size()) layouts_.resize(open_.size() + 1);
    MemberLayout& layout = layouts_[open_.size()];
    layout.Clear();
    return layout;
  }

  // Sends an element's value: at once for null and a string, else opens its object.
  void Open(const Node* element, size_t depth) {
    if (depth > kMaxXmlDepth) throw std::runtime_error("XML elements nest too deeply");
    const Node* first = element->first_node();
    const bool hasAttributes = element->first_attribute() != nullptr;
    const bool onlyTextChild =
        first != nullptr && first->next_sibling() == nullptr && first->type() == rapidxml::node_data;
    if (!hasAttributes && first == nullptr) {
      sink_->Null();
      return;
    }
    if (!hasAttributes && onlyTextChild) {
      sink_->String(first->value(), Size(first->value_size()), false);
      return;
    }
    MemberLayout& layout = LayoutForNextLevel();
    if (onlyTextChild) {
      layout.Add(kTextName, nullptr, TextOf(first));
      add_attributes(element, layout, allocator_);
    } else {
      add_attributes(element, layout, allocator_);
      for (const Node* child = first; child != nullptr; child = child->next_sibling()) {
        if (IsText(child)) {
          to_array_form(kTextName, layout, MemberLayout::Value{nullptr, TextOf(child), MemberLayout::kNone});
        } else {
          to_array_form(std::string_view(child->name(), child->name_size()), layout,
                        MemberLayout::Value{child, {}, MemberLayout::kNone});
        }
      }
    }
    sink_->StartObject();
    open_.push_back(Level{depth, 0, MemberLayout::kNone, false});
  }

  void Walk() {
    while (!open_.empty()) {
      Level& level = open_.back();
      const MemberLayout& layout = layouts_[open_.size() - 1];
      if (level.member == layout.members().size()) {
        sink_->EndObject(Size(layout.members().size()));
        open_.pop_back();
        continue;
      }
      const MemberLayout::Member& member = layout.members()[level.member];
      if (!level.inMember) {
        sink_->Key(member.name.data(), Size(member.name.size()), false);
        if (member.count > 1) sink_->StartArray();
        level.value = member.first;
        level.inMember = true;
      }
      if (level.value == MemberLayout::kNone) {
        if (member.count > 1) sink_->EndArray(Size(member.count));
        ++level.member;
        level.inMember = false;
        continue;
      }
      const MemberLayout::Value& value = layout.value(level.value);
      level.value = value.next;
      if (value.element == nullptr) {
        sink_->String(value.text.data(), Size(value.text.size()), false);
      } else {
        Open(value.element, level.depth + 1);  // may grow open_ and layouts_: `level` is not used after
      }
    }
  }

  rapidjson::Document::AllocatorType& allocator_;
  rapidjson::Document* sink_ = nullptr;
  std::vector<Level> open_;
  std::vector<MemberLayout> layouts_;
};

// The generator RapidJSON's Populate calls with the document to fill.
template <typename Send>
struct Generator {
  Send send;
  bool operator()(rapidjson::Document& sink) {
    send(sink);
    return true;
  }
};
template <typename Send>
Generator<Send> MakeGenerator(Send send) {
  return Generator<Send>{std::move(send)};
}

}  // namespace

void MemberLayout::Clear() {
  members_.clear();
  values_.clear();
  index_.clear();
}

namespace {

// Names mostly differ in their length or first byte: test those before comparing the rest.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace

uint32_t MemberLayout::Find(std::string_view name) const {
  // Repeated elements mostly follow one another, and a merge leaves the member last: look there first.
  if (!members_.empty() && SameName(members_.back().name, name))
    return static_cast<uint32_t>(members_.size() - 1);
  for (size_t i = 0; i < members_.size(); ++i)
    if (SameName(members_[i].name, name)) return static_cast<uint32_t>(i);
  return kNone;
}

uint32_t MemberLayout::FindIndexed(std::string_view name) {
  if (index_.empty()) {
    for (size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].name, static_cast<uint32_t>(i));
  }
  const auto found = index_.find(name);
  return found == index_.end() ? kNone : found->second;
}

void MemberLayout::Add(std::string_view name, const rapidxml::xml_node<>* element, std::string_view text) {
  // The entries are filled in place, field by field: most elements pass through here once per child.
  const uint32_t at = static_cast<uint32_t>(values_.size());
  values_.emplace_back();
  Value& value = values_.back();
  value.element = element;
  value.text = text;
  value.next = kNone;
  const uint32_t found = members_.size() < kIndexedFrom ? Find(name) : FindIndexed(name);
  if (found != kNone) {
    Merge(found, at);
    return;
  }
  members_.emplace_back();
  Member& member = members_.back();
  member.name = name;
  member.first = at;
  member.last = at;
  member.count = 1;
  if (!index_.empty()) index_.emplace(name, static_cast<uint32_t>(members_.size() - 1));
}

void MemberLayout::Merge(uint32_t found, uint32_t value) {
  Member& member = members_[found];
  values_[member.last].next = value;
  member.last = value;
  ++member.count;
  const uint32_t last = static_cast<uint32_t>(members_.size() - 1);
  if (found == last) return;
  std::swap(members_[found], members_[last]);
  if (!index_.empty()) {
    index_[members_[found].name] = found;
    index_[members_[last].name] = last;
  }
}

void add_attributes(const rapidxml::xml_node<>* element, MemberLayout& layout,
                    rapidjson::Document::AllocatorType& allocator) {
  for (const rapidxml::xml_attribute<>* attribute = element->first_attribute(); attribute != nullptr;
       attribute = attribute->next_attribute()) {
    const size_t length = attribute->name_size() + 1;
    char* name = static_cast<char*>(allocator.Malloc(length));
    name[0] = '@';
    std::memcpy(name + 1, attribute->name(), attribute->name_size());
    layout.Add(std::string_view(name, length), nullptr,
               std::string_view(attribute->value(), attribute->value_size()));
  }
}

void traverse_node(const rapidxml::xml_node<>* node, rapidjson::Value& out,
                   rapidjson::Document::AllocatorType& allocator, size_t depth) {
  rapidjson::Document tree(&allocator);
  NodeEvents events(allocator);
  auto generator = MakeGenerator([&](rapidjson::Document& sink) {
    events.SetSink(sink);
    events.SendNode(node, depth);
  });
  tree.Populate(generator);
  out = static_cast<rapidjson::Value&>(tree);  // moves
}

void traverse_document(const rapidxml::xml_document<>& document, rapidjson::Document& out) {
  NodeEvents events(out.GetAllocator());
  auto generator = MakeGenerator([&](rapidjson::Document& sink) {
    events.SetSink(sink);
    events.SendDocument(document);
  });
  out.Populate(generator);
}
