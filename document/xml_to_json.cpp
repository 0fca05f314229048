#include "document/xml_to_json.h"

#include <rapidjson/writer.h>
#include <simdjson.h>

#include <stdexcept>
#include <vector>

#include "document/xml_nodes.h"
#include "document/xml_screen.h"

namespace {

const char kTextName[] = "#text";

bool IsText(const rapidxml::xml_node<>* node) {
  return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}

// Texts and names are borrowed from the parsed buffer, which outlives the tree: nothing is copied.
rapidjson::Value StringValue(const char* text, size_t length, rapidjson::Document::AllocatorType&) {
  return rapidjson::Value(rapidjson::StringRef(text, static_cast<rapidjson::SizeType>(length)));
}

// A RapidJSON output stream writing straight into a std::string, so that the text is written once.
// Call Finish() to cut the string to what was written.
class StringOutput {
 public:
  typedef char Ch;
  StringOutput(std::string& out, size_t expected) : m_Out(out) {
    m_Out.resize(expected < 64 ? 64 : expected);
  }
  void Reserve(size_t count) {
    if (m_Used + count > m_Out.size()) m_Out.resize((m_Used + count) * 2);
  }
  void Put(char c) {
    Reserve(1);
    m_Out[m_Used++] = c;
  }
  void PutUnsafe(char c) { m_Out[m_Used++] = c; }
  void Flush() {}
  void Finish() { m_Out.resize(m_Used); }

 private:
  std::string& m_Out;
  size_t m_Used = 0;
};

}  // namespace

// The writer reserves room for each string before writing it: fill that room without further checks.
namespace rapidjson {
template <>
inline void PutReserve(StringOutput& stream, size_t count) {
  stream.Reserve(count);
}
template <>
inline void PutUnsafe(StringOutput& stream, char c) {
  stream.PutUnsafe(c);
}
}  // namespace rapidjson

void add_attributes(const rapidxml::xml_node<>* element, rapidjson::Value& object,
                    rapidjson::Document::AllocatorType& allocator) {
  for (const rapidxml::xml_attribute<>* attribute = element->first_attribute(); attribute != nullptr;
       attribute = attribute->next_attribute()) {
    std::string name("@");
    name.append(attribute->name(), attribute->name_size());
    rapidjson::Value value = StringValue(attribute->value(), attribute->value_size(), allocator);
    // The name is made here: the tree takes a copy.
    rapidjson::Value key(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
    AddOrMerge(key, object, value, allocator);
  }
}

void to_array_form(const char* name, size_t nameLength, rapidjson::Value& object, rapidjson::Value& value,
                   rapidjson::Document::AllocatorType& allocator) {
  rapidjson::Value key = StringValue(name, nameLength, allocator);
  AddOrMerge(key, object, value, allocator);
}

void AddOrMerge(rapidjson::Value& key, rapidjson::Value& object, rapidjson::Value& value,
                rapidjson::Document::AllocatorType& allocator) {
  // Repeated elements mostly follow one another, and a merge leaves the array last: look there first.
  rapidjson::Value::MemberIterator existing = object.MemberEnd();
  if (object.MemberCount() > 0 && (existing - 1)->name == key) {
    --existing;
  } else {
    existing = object.FindMember(key);
  }
  if (existing == object.MemberEnd()) {
    object.AddMember(key, value, allocator);
    return;
  }
  // Leaf values are strings, null or objects, so an array here can only be an earlier merge.
  rapidjson::Value merged;
  if (existing->value.IsArray()) {
    merged = existing->value;  // moves
  } else {
    merged.SetArray();
    merged.PushBack(existing->value, allocator);
  }
  merged.PushBack(value, allocator);
  object.RemoveMember(existing);
  object.AddMember(key, merged, allocator);
}

void traverse_node(const rapidxml::xml_node<>* node, rapidjson::Value& out,
                   rapidjson::Document::AllocatorType& allocator, size_t depth) {
  if (IsText(node)) {
    out = StringValue(node->value(), node->value_size(), allocator);
    return;
  }
  if (depth > kMaxXmlDepth) throw std::runtime_error("XML elements nest too deeply");
  const rapidxml::xml_node<>* first = node->first_node();
  const bool hasAttributes = node->first_attribute() != nullptr;
  const bool onlyTextChild =
      first != nullptr && first->next_sibling() == nullptr && first->type() == rapidxml::node_data;
  if (!hasAttributes && first == nullptr) {
    out.SetNull();
    return;
  }
  if (!hasAttributes && onlyTextChild) {
    out = StringValue(first->value(), first->value_size(), allocator);
    return;
  }
  out.SetObject();
  if (onlyTextChild) {
    rapidjson::Value text = StringValue(first->value(), first->value_size(), allocator);
    out.AddMember(rapidjson::StringRef(kTextName), text, allocator);
    add_attributes(node, out, allocator);
    return;
  }
  add_attributes(node, out, allocator);
  for (const rapidxml::xml_node<>* child = first; child != nullptr; child = child->next_sibling()) {
    rapidjson::Value value;
    traverse_node(child, value, allocator, depth + 1);
    if (IsText(child)) {
      to_array_form(kTextName, sizeof kTextName - 1, out, value, allocator);
    } else {
      to_array_form(child->name(), child->name_size(), out, value, allocator);
    }
  }
}

std::string xml2json(const std::string& xml) {
  ScreenXmlText(xml);
  // RapidXML parses in place and needs the terminating zero inside the buffer it is given. The buffer
  // holds every text and name of the JSON tree below, so it lives until the tree is written.
  std::vector<char> buffer;
  buffer.reserve(xml.size() + 1);
  buffer.assign(xml.begin(), xml.end());
  buffer.push_back('\0');
  rapidxml::xml_document<> document;
  document.parse<0>(buffer.data());

  // One pool for the whole tree, in chunks near the text's size.
  rapidjson::MemoryPoolAllocator<> pool(xml.size() < 65536 ? 65536 : xml.size());
  rapidjson::Document json(&pool);
  json.SetObject();
  rapidjson::Document::AllocatorType& allocator = json.GetAllocator();
  for (const rapidxml::xml_node<>* element = document.first_node(); element != nullptr;
       element = element->next_sibling()) {
    rapidjson::Value value;
    traverse_node(element, value, allocator, 1);
    to_array_form(element->name(), element->name_size(), json, value, allocator);
  }

  std::string text;
  StringOutput out(text, xml.size() + xml.size() / 4);
  rapidjson::Writer<StringOutput> writer(out);
  const bool written = json.Accept(writer);
  out.Finish();
  // Character references can decode to bytes that are not UTF-8 (a lone surrogate): check what was written.
  if (!written || !simdjson::validate_utf8(text.data(), text.size()))
    throw std::runtime_error("XML text holds characters JSON cannot carry");
  return text;
}
