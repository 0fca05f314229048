// The XML conversion as it stood before its scan and tree building were made fast: the reference its
// results are compared with, byte for byte and refusal for refusal.
#include "tests/document/reference/xml_to_json_reference.h"

#include <rapidjson/document.h>
#include <simdjson.h>
#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "document/json_text.h"

namespace reference_xml {
namespace {

constexpr size_t kMaxXmlDepth = 1000;

bool StartsWith(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, strlen(prefix), prefix) == 0;
}

// Index just past the end of the markup that starts at `at` with '<'; text.size() when it does not end.
size_t SkipDocumentType(const std::string& text, size_t at) {
  size_t brackets = 0;
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] == '[') ++brackets;
    if (text[i] == ']' && brackets > 0) --brackets;
    if (text[i] == '>' && brackets == 0) return i + 1;
  }
  return text.size();
}

size_t SkipPast(const std::string& text, size_t from, const char* terminator) {
  const size_t at = text.find(terminator, from);
  return at == std::string::npos ? text.size() : at + strlen(terminator);
}

// Index just past the '>' of the tag that starts at `at`; sets `selfClosing` for a tag ending in "/>".
size_t SkipTag(const std::string& text, size_t at, bool& selfClosing) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      if (close == std::string::npos) break;
      i = close;
    } else if (c == '>') {
      selfClosing = text[i - 1] == '/';
      return i + 1;
    }
  }
  selfClosing = true;
  return text.size();
}

size_t DeepestNesting(const std::string& text) {
  size_t depth = 0;
  size_t deepest = 0;
  size_t i = 0;
  while (i < text.size()) {
    i = text.find('<', i);
    if (i == std::string::npos) break;
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next != '!' && next != '?' && next != '/') {
      // An element's start tag: by far the most common markup.
      bool selfClosing = false;
      ++depth;
      if (depth > deepest) deepest = depth;
      if (deepest > kMaxXmlDepth) break;
      i = SkipTag(text, i, selfClosing);
      if (selfClosing) --depth;
    } else if (StartsWith(text, i, "<!--")) {
      i = SkipPast(text, i + 4, "-->");
    } else if (StartsWith(text, i, "<![CDATA[")) {
      i = SkipPast(text, i + 9, "]]>");
    } else if (StartsWith(text, i, "<?")) {
      i = SkipPast(text, i + 2, "?>");
    } else if (StartsWith(text, i, "<!DOCTYPE")) {
      i = SkipDocumentType(text, i);
    } else if (StartsWith(text, i, "<!")) {
      i = SkipPast(text, i + 2, ">");
    } else {  // "</": an end tag
      if (depth > 0) --depth;
      i += 2;
    }
  }
  return deepest;
}

void Screen(const std::string& text) {
  if (text.find('\0') != std::string::npos) throw std::runtime_error("XML text holds a zero byte");
  if (!simdjson::validate_utf8(text.data(), text.size()))
    throw std::runtime_error("XML text is not valid UTF-8");
  if (DeepestNesting(text) > kMaxXmlDepth) throw std::runtime_error("XML elements nest too deeply");
}

const char kTextName[] = "#text";

bool IsText(const rapidxml::xml_node<>* node) {
  return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}

// Texts and names are borrowed from the parsed buffer, which outlives the tree: nothing is copied.
rapidjson::Value StringValue(const char* text, size_t length, rapidjson::Document::AllocatorType&) {
  return rapidjson::Value(rapidjson::StringRef(text, static_cast<rapidjson::SizeType>(length)));
}

void AppendString(std::string& out, const rapidjson::Value& value) {
  AppendJsonString(out, std::string_view(value.GetString(), value.GetStringLength()));
}

// The tree as compact JSON, as RapidJSON's writer writes it (no spaces; the same escapes), without
// recursion. The tree holds only objects, arrays, strings and null.
void WriteCompact(const rapidjson::Value& root, std::string& out) {
  struct Open {
    const rapidjson::Value* container;
    rapidjson::SizeType next;
  };
  std::vector<Open> open;
  const rapidjson::Value* value = &root;
  for (;;) {
    if (value->IsObject() || value->IsArray()) {
      out.push_back(value->IsObject() ? '{' : '[');
      open.push_back(Open{value, 0});
    } else if (value->IsString()) {
      AppendString(out, *value);
    } else {
      out += "null";
    }
    value = nullptr;
    while (value == nullptr && !open.empty()) {
      Open& top = open.back();
      const bool object = top.container->IsObject();
      const rapidjson::SizeType size = object ? top.container->MemberCount() : top.container->Size();
      if (top.next == size) {
        out.push_back(object ? '}' : ']');
        open.pop_back();
        continue;
      }
      if (top.next > 0) out.push_back(',');
      if (object) {
        const rapidjson::Value::ConstMemberIterator member = top.container->MemberBegin() + top.next;
        AppendString(out, member->name);
        out.push_back(':');
        value = &member->value;
      } else {
        value = &(*top.container)[top.next];
      }
      ++top.next;
    }
    if (value == nullptr) return;
  }
}

void AddOrMerge(rapidjson::Value& key, rapidjson::Value& object, rapidjson::Value& value,
                rapidjson::Document::AllocatorType& allocator);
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

}  // namespace

std::string Xml2Json(const std::string& xml) {
  Screen(xml);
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
  text.reserve(xml.size() + xml.size() / 4);
  WriteCompact(json, text);
  // Character references can decode to bytes that are not UTF-8 (a lone surrogate): check what was written.
  if (!simdjson::validate_utf8(text.data(), text.size()))
    throw std::runtime_error("XML text holds characters JSON cannot carry");
  return text;
}

bool ScreenRefuses(const std::string& text) {
  try {
    Screen(text);
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

}  // namespace reference_xml
