#include "tools/qbo-emulator/src/xml_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/known_members.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

const char kNamespace[] = "http://schema.intuit.com/finance/v3";

bool is_entity_element(const std::string& name) {
  const EntityInfo* info = find_entity(name);
  return info && name == info->name;
}

// Members the schema holds as attributes of `element`.
bool is_attribute(const std::string& element, const std::string& member) {
  if (element == "IntuitResponse") return member == "time" || member == "requestId" || member == "status";
  if (element == "QueryResponse")
    return member == "startPosition" || member == "maxResults" || member == "totalCount";
  if (element == "Fault") return member == "type";
  if (element == "Error") return member == "code" || member == "element";
  if (element == "BatchItemResponse") return member == "bId";
  if (element == "BatchItemRequest") return member == "bId" || member == "operation";
  if (is_entity_element(element)) return member == "domain" || member == "sparse" || member == "status";
  if (element == "ColData") return member == "value" || member == "id" || member == "href";
  if (element == "Row") return member == "type" || member == "group";
  return false;
}

bool is_scalar(const json_t* value) {
  return json_is_string(value) || json_is_number(value) || json_is_boolean(value);
}

// A reference such as CustomerRef: {"value":…} with at most "name" and "type" beside it.
bool is_reference(const std::string& name, const json_t* value) {
  if (name.size() < 3 || name.compare(name.size() - 3, 3, "Ref") != 0 || !json_is_object(value) ||
      !json_is_string(json_object_get(value, "value")))
    return false;
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(value), key, member) {
    if (!is_scalar(member) ||
        (std::strcmp(key, "value") && std::strcmp(key, "name") && std::strcmp(key, "type")))
      return false;
  }
  return true;
}

// Characters XML 1.0 cannot hold at all (most C0 controls) become U+FFFD; markup characters are escaped.
void append_escaped(std::string& out, const std::string& text, bool attribute) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
}

std::string scalar_text(const json_t* value) {
  if (json_is_string(value)) return std::string(json_string_value(value), json_string_length(value));
  if (json_is_true(value)) return "true";
  if (json_is_false(value)) return "false";
  char buffer[40];
  if (json_is_integer(value)) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(json_integer_value(value)));
  } else {
    std::snprintf(buffer, sizeof buffer, "%.15g", json_real_value(value));
  }
  return buffer;
}

// JSON member names the schema uses are XML names already; anything else is made one.
std::string element_name(const std::string& key) {
  std::string name = key.empty() ? "_" : key;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) name[i] = '_';
  }
  return name;
}

// An empty value writes no attribute (the service leaves out an Error's empty element).
void write_attribute(std::string& out, const char* key, const json_t* value) {
  std::string text = scalar_text(value);
  if (text.empty()) return;
  out += ' ';
  out += element_name(key);
  out += "=\"";
  append_escaped(out, text, true);
  out += '"';
}

void write_element(std::string& out, const std::string& key, const json_t* value);

// The members of `object` in the order of `class_name`'s schema (known_members.h), members the schema does
// not list after them in their own order; for no class, in their own order.
std::vector<std::pair<const char*, const json_t*>> schema_ordered(const json_t* object,
                                                                  const char* class_name) {
  std::vector<std::pair<const char*, const json_t*>> members;
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(object), key, member) members.emplace_back(key, member);
  const std::vector<std::string>* order = class_name ? known_members(class_name) : nullptr;
  if (!order) return members;
  auto rank = [order](const char* name) {
    for (size_t i = 0; i < order->size(); ++i) {
      if ((*order)[i] == name) return i;
    }
    return order->size();
  };
  std::stable_sort(members.begin(), members.end(),
                   [&rank](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  return members;
}

// The start tag's attributes and the children of an object element of class `class_name` (null: none).
void write_object(std::string& out, const std::string& name, const json_t* object, const char* class_name) {
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(object), key, member) {
    if (is_scalar(member) && is_attribute(name, key)) write_attribute(out, key, member);
  }
  std::string children;
  for (const auto& entry : schema_ordered(object, class_name)) {
    if (!(is_scalar(entry.second) && is_attribute(name, entry.first)))
      write_element(children, entry.first, entry.second);
  }
  if (children.empty()) {
    out += "/>";
  } else {
    out += '>';
    out += children;
    out += "</" + name + ">";
  }
}

void write_element(std::string& out, const std::string& key, const json_t* value) {
  if (json_is_null(value) || !value) return;
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    json_array_foreach(value, index, item) write_element(out, key, item);
    return;
  }
  std::string name = element_name(key);
  out += "<" + name;
  if (is_reference(key, value)) {
    const char* member_key;
    json_t* member;
    json_object_foreach(const_cast<json_t*>(value), member_key, member) {
      if (std::strcmp(member_key, "value") != 0) write_attribute(out, member_key, member);
    }
    out += '>';
    append_escaped(out, scalar_text(json_object_get(value, "value")), false);
    out += "</" + name + ">";
  } else if (json_is_object(value)) {
    write_object(out, name, value, is_entity_element(key) ? key.c_str() : member_class(key));
  } else {
    std::string text =
        json_is_number(value) && is_money_member(key.c_str()) ? money_text(value) : scalar_text(value);
    if (text.empty()) {
      out += "/>";
      return;
    }
    out += '>';
    append_escaped(out, text, false);
    out += "</" + name + ">";
  }
}

}  // namespace

bool accepts_xml(const std::string& accept) {
  std::string lower = ToLowerAscii(accept);
  size_t xml = std::string::npos;
  for (const char* type : {"application/xml", "text/xml"}) xml = std::min(xml, lower.find(type));
  size_t json = lower.find("application/json");
  return xml != std::string::npos && (json == std::string::npos || xml < json);
}

std::string report_to_xml(const json_t* report) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Report xmlns=\"";
  out += kNamespace;
  out += '"';
  write_object(out, "Report", json_is_object(report) ? report : nullptr, nullptr);
  return out;
}

std::string answer_to_xml(const json_t* answer) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<IntuitResponse xmlns=\"";
  out += kNamespace;
  out += '"';
  write_object(out, "IntuitResponse", json_is_object(answer) ? answer : nullptr, nullptr);
  return out;
}

}  // namespace qbo_emulator
