#include "document/xml_to_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>
#include <vector>

#include "document/xml_nodes.h"
#include "document/xml_screen.h"

namespace {

const char kTextName[] = "#text";

bool IsText(const rapidxml::xml_node<>* node) {
  return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}

rapidjson::Value StringValue(const char* text, size_t length, rapidjson::Document::AllocatorType& allocator) {
  return rapidjson::Value(text, static_cast<rapidjson::SizeType>(length), allocator);
}

}  // namespace

void add_attributes(const rapidxml::xml_node<>* element, rapidjson::Value& object,
                    rapidjson::Document::AllocatorType& allocator) {
  for (const rapidxml::xml_attribute<>* attribute = element->first_attribute(); attribute != nullptr;
       attribute = attribute->next_attribute()) {
    std::string name("@");
    name.append(attribute->name(), attribute->name_size());
    rapidjson::Value value = StringValue(attribute->value(), attribute->value_size(), allocator);
    to_array_form(name.data(), name.size(), object, value, allocator);
  }
}

void to_array_form(const char* name, size_t nameLength, rapidjson::Value& object, rapidjson::Value& value,
                   rapidjson::Document::AllocatorType& allocator) {
  rapidjson::Value key = StringValue(name, nameLength, allocator);
  rapidjson::Value::MemberIterator existing = object.FindMember(key);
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
  // RapidXML parses in place and needs the terminating zero inside the buffer it is given.
  std::vector<char> buffer(xml.begin(), xml.end());
  buffer.push_back('\0');
  rapidxml::xml_document<> document;
  document.parse<0>(buffer.data());

  rapidjson::Document json;
  json.SetObject();
  rapidjson::Document::AllocatorType& allocator = json.GetAllocator();
  for (const rapidxml::xml_node<>* element = document.first_node(); element != nullptr;
       element = element->next_sibling()) {
    rapidjson::Value value;
    traverse_node(element, value, allocator, 1);
    to_array_form(element->name(), element->name_size(), json, value, allocator);
  }

  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                    rapidjson::kWriteValidateEncodingFlag>
      writer(text);
  if (!json.Accept(writer)) throw std::runtime_error("XML text holds characters JSON cannot carry");
  return std::string(text.GetString(), text.GetSize());
}
