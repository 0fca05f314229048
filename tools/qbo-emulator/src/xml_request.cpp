/*
 * Turns a request body, XML or JSON, into one JSON object so that callers can handle both alike.
 * XML is parsed by RapidXML, then read_children and read_element call each other down the tree:
 * elements with children become objects, reference elements become objects with a value member,
 * repeated elements become arrays and plain text becomes strings. A null result means the body
 * could not be read.
 */
#include "tools/qbo-emulator/src/xml_request.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/known_members.h"

namespace qbo_emulator {

namespace {

constexpr int kMaxDepth = 64;

using Node = rapidxml::xml_node<char>;

std::string name_of(const Node* node) {
  return std::string(node->name(), node->name_size());
}

bool is_list_member(const std::string& name) {
  // These become arrays even when they occur once, so a body with one Line has the same shape as a
  // body with several.
  static const char* const kLists[] = {"Line",          "LinkedTxn",        "CustomField",
                                       "AttachableRef", "BatchItemRequest", "TaxLine",
                                       "TaxRateDetail", "TaxRateDetails",   "NameValue"};
  for (const char* list : kLists) {
    if (name == list) return true;
  }
  return false;
}

bool is_reference_element(const std::string& name) {
  // The size test keeps an element called just "Ref" from matching.
  return name == "CustomerMemo" || (name.size() > 3 && name.compare(name.size() - 3, 3, "Ref") == 0);
}

// The element's own text (text and CDATA children joined), and whether it has child elements.
std::string text_of(const Node* node, bool* has_elements) {
  std::string text;
  *has_elements = false;
  for (const Node* child = node->first_node(); child; child = child->next_sibling()) {
    if (child->type() == rapidxml::node_element) *has_elements = true;
    if (child->type() == rapidxml::node_data || child->type() == rapidxml::node_cdata)
      text.append(child->value(), child->value_size());
  }
  return text;
}

void add_attributes(const Node* node, json_t* object) {
  for (const rapidxml::xml_attribute<char>* attribute = node->first_attribute(); attribute;
       attribute = attribute->next_attribute()) {
    std::string name(attribute->name(), attribute->name_size());
    // Namespace declarations are not data; the other attributes become string members.
    if (name == "xmlns" || name.compare(0, 6, "xmlns:") == 0) continue;
    json_object_set_new(object, name.c_str(), json_stringn(attribute->value(), attribute->value_size()));
  }
}

json_t* read_element(const Node* node, int depth, std::string* error);

json_t* read_children(const Node* node, int depth, std::string* error) {
  JsonPtr object(json_object());
  add_attributes(node, object.get());
  for (const Node* child = node->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    std::string name = name_of(child);
    JsonPtr value(read_element(child, depth + 1, error));
    if (!value) return nullptr;
    // read_element returns no arrays, so an array found here was built by this loop from earlier
    // siblings. An unlisted element seen twice goes from a single value to a list of two, and a
    // third is appended. An attribute of the same name counts as the first value.
    json_t* existing = json_object_get(object.get(), name.c_str());
    if (json_is_array(existing)) {
      json_array_append(existing, value.get());
    } else if (existing) {
      JsonPtr list(json_array());
      json_array_append(list.get(), existing);
      json_array_append(list.get(), value.get());
      // Replacing the member drops the object's reference to the old value, which survives because
      // the list took its own.
      json_object_set(object.get(), name.c_str(), list.get());
    } else if (is_list_member(name)) {
      JsonPtr list(json_array());
      json_array_append(list.get(), value.get());
      json_object_set(object.get(), name.c_str(), list.get());
    } else {
      json_object_set(object.get(), name.c_str(), value.get());
    }
  }
  return object.release();
}

json_t* read_element(const Node* node, int depth, std::string* error) {
  // The root's children are read at depth 1, so 64 levels below the root pass and the 65th is
  // refused.
  if (depth > kMaxDepth) {
    *error = "elements nest deeper than " + std::to_string(kMaxDepth);
    return nullptr;
  }
  std::string name = name_of(node);
  bool has_elements = false;
  std::string text = text_of(node, &has_elements);
  // Text mixed in among child elements is dropped on this path.
  if (has_elements) return read_children(node, depth, error);
  // A CustomerRef holding 12 with an attribute name of Ann becomes an object with value "12" and
  // name "Ann".
  if (is_reference_element(name) && !text.empty()) {
    json_t* reference = json_object();
    json_object_set_new(reference, "value", json_stringn(text.data(), text.size()));
    add_attributes(node, reference);
    return reference;
  }
  // An empty element that has attributes or is known to member_class becomes an object; otherwise
  // it becomes an empty string.
  if (text.empty() && (node->first_attribute() || member_class(name)))
    return read_children(node, depth, error);
  return json_stringn(text.data(), text.size());
}

}  // namespace

bool is_xml_content_type(const std::string& content_type) {
  std::string lower = ToLowerAscii(content_type);
  // A substring search lets parameters follow the type, as in "text/xml; charset=utf-8".
  return lower.find("application/xml") != std::string::npos || lower.find("text/xml") != std::string::npos;
}

JsonPtr read_xml_body(const std::string& xml, std::string* root_name, std::string* error) {
  // RapidXML parses in place: it writes to this zero-terminated copy and its nodes point into it,
  // so the buffer must outlive the document.
  std::vector<char> buffer(xml.begin(), xml.end());
  buffer.push_back('\0');
  rapidxml::xml_document<char> document;
  try {
    document.parse<rapidxml::parse_default>(buffer.data());
  } catch (const rapidxml::parse_error& failure) {
    *error = std::string("not XML: ") + failure.what();
    return nullptr;
  }
  const Node* root = document.first_node();
  while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
  if (!root) {
    *error = "no root element";
    return nullptr;
  }
  *root_name = name_of(root);
  JsonPtr object(read_children(root, 0, error));
  return object;
}

JsonPtr read_request_body(const std::string& body, const std::string& content_type, std::string* error) {
  JsonPtr object;
  if (is_xml_content_type(content_type)) {
    std::string root;
    object = read_xml_body(body, &root, error);
  } else {
    object = parse_json(body, error);
    // Valid JSON that is an array or a scalar is refused too, which matches the XML path, where
    // the root is read as an object.
    if (object && !json_is_object(object.get())) {
      *error = "the body is not a JSON object";
      object.reset();
    }
  }
  return object;
}

}  // namespace qbo_emulator
