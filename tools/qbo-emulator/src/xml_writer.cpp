/*
 * Turns a JSON answer or report into the service's XML, and tells from an Accept header whether
 * XML is wanted. The two root writers put out the declaration and a start tag left open after its
 * namespace, then hand the object to write_object, which adds the attributes, orders the children
 * and passes each to write_element; that one calls write_object again for nested objects. All of
 * them append to one string, so each relies on its caller having left the output at the right
 * place. The one thing kept between calls is a per-thread table of member ranks.
 */
#include "tools/qbo-emulator/src/xml_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/entity_catalog.h"
#include "tools/qbo-emulator/src/known_members.h"
#include "tools/qbo-emulator/src/text_util.h"

namespace qbo_emulator {

namespace {

// Declared as the default namespace on the root alone; the elements below it are written without a
// prefix and so inherit it.
const char kNamespace[] = "http://schema.intuit.com/finance/v3";

// The exact comparison matters: an entry that find_entity returns under a name spelled differently
// does not make the element an entity.
bool is_entity_element(const std::string& name) {
  const EntityInfo* info = find_entity(name);
  return info && name == info->name;
}

// The elements whose schema holds some members as attributes.
enum class AttributeHolder {
  kNone,
  kIntuitResponse,
  kQueryResponse,
  kFault,
  kError,
  kBatchItemResponse,
  kBatchItemRequest,
  kEntity,
  kColData,
  kRow
};

AttributeHolder attribute_holder(const std::string& element) {
  if (element == "IntuitResponse") return AttributeHolder::kIntuitResponse;
  if (element == "QueryResponse") return AttributeHolder::kQueryResponse;
  if (element == "Fault") return AttributeHolder::kFault;
  if (element == "Error") return AttributeHolder::kError;
  if (element == "BatchItemResponse") return AttributeHolder::kBatchItemResponse;
  if (element == "BatchItemRequest") return AttributeHolder::kBatchItemRequest;
  if (is_entity_element(element)) return AttributeHolder::kEntity;
  if (element == "ColData") return AttributeHolder::kColData;
  if (element == "Row") return AttributeHolder::kRow;
  return AttributeHolder::kNone;
}

// Members the schema holds as attributes of an element.
bool is_attribute(AttributeHolder holder, const char* member) {
  auto is = [member](const char* name) { return std::strcmp(member, name) == 0; };
  switch (holder) {
    case AttributeHolder::kIntuitResponse:
      return is("time") || is("requestId") || is("status");
    case AttributeHolder::kQueryResponse:
      return is("startPosition") || is("maxResults") || is("totalCount");
    case AttributeHolder::kFault:
      return is("type");
    case AttributeHolder::kError:
      return is("code") || is("element");
    case AttributeHolder::kBatchItemResponse:
      return is("bId");
    case AttributeHolder::kBatchItemRequest:
      return is("bId") || is("operation");
    case AttributeHolder::kEntity:
      return is("domain") || is("sparse") || is("status");
    case AttributeHolder::kColData:
      return is("value") || is("id") || is("href");
    case AttributeHolder::kRow:
      return is("type") || is("group");
    case AttributeHolder::kNone:
      break;
  }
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
  size_t plain = 0;  // the start of the run of characters written as they are
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    unsigned char u = static_cast<unsigned char>(c);
    const char* replacement;
    if (c == '&') {
      replacement = "&amp;";
    } else if (c == '<') {
      replacement = "&lt;";
    } else if (c == '>') {
      replacement = "&gt;";
    } else if (attribute && c == '"') {
      replacement = "&quot;";
    } else if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      replacement = "\xEF\xBF\xBD";
    } else {
      continue;
    }
    out.append(text, plain, i - plain);
    out += replacement;
    plain = i + 1;
  }
  out.append(text, plain, std::string::npos);
}

std::string scalar_text(const json_t* value) {
  // The explicit length keeps a string that holds a zero byte from being cut there.
  if (json_is_string(value)) return std::string(json_string_value(value), json_string_length(value));
  if (json_is_true(value)) return "true";
  if (json_is_false(value)) return "false";
  char buffer[40];
  if (json_is_integer(value)) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(json_integer_value(value)));
  } else {
    // Fifteen significant digits give 0.1 as "0.1", where seventeen would show the binary
    // rounding.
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

// Declared ahead because write_object and write_element call each other, one level of recursion
// for each level of JSON nesting.
void write_element(std::string& out, const std::string& key, const json_t* value);

// The place of each member name in `order`, made once per thread and table (the tables live as long as
// the program).
const std::unordered_map<std::string, size_t>& ranks_of(const std::vector<std::string>* order) {
  thread_local std::unordered_map<const std::vector<std::string>*, std::unordered_map<std::string, size_t>>
      ranks;
  auto found = ranks.find(order);
  if (found != ranks.end()) return found->second;
  std::unordered_map<std::string, size_t>& made = ranks[order];
  for (size_t i = 0; i < order->size(); ++i) made.emplace((*order)[i], i);
  return made;
}

// Borrows the key and value from the JSON object, which must outlive it and stay unchanged
// meanwhile.
struct OrderedMember {
  size_t rank;
  const char* key;
  const json_t* value;
};

// The members of `object` in the order of `class_name`'s schema (known_members.h), members the schema does
// not list after them in their own order; for no class, in their own order.
std::vector<OrderedMember> schema_ordered(const json_t* object, const char* class_name) {
  std::vector<OrderedMember> members;
  const std::vector<std::string>* order = class_name ? known_members(class_name) : nullptr;
  const std::unordered_map<std::string, size_t>* ranks = order ? &ranks_of(order) : nullptr;
  const char* key;
  json_t* member;
  json_object_foreach(const_cast<json_t*>(object), key, member) {
    size_t rank = 0;
    if (ranks) {
      auto found = ranks->find(key);
      // An unlisted member ranks after the last listed one: with three names in the order, 0 to 2
      // are taken and it gets 3. All unlisted members tie there, and the stable sort keeps them in
      // JSON order.
      rank = found == ranks->end() ? order->size() : found->second;
    }
    members.push_back({rank, key, member});
  }
  if (ranks) {
    std::stable_sort(members.begin(), members.end(),
                     [](const OrderedMember& a, const OrderedMember& b) { return a.rank < b.rank; });
  }
  return members;
}

// The start tag's attributes and the children of an object element of class `class_name` (null: none).
void write_object(std::string& out, const std::string& name, const json_t* object, const char* class_name) {
  AttributeHolder holder = attribute_holder(name);
  const char* key;
  json_t* member;
  // Attributes need a pass of their own, because the start tag must be complete before the first
  // child. The second loop skips members by the same test; if the two differed, a member would be
  // written twice or not at all.
  json_object_foreach(const_cast<json_t*>(object), key, member) {
    if (is_scalar(member) && is_attribute(holder, key)) write_attribute(out, key, member);
  }
  size_t start_tag_end = out.size();
  out += '>';
  for (const OrderedMember& entry : schema_ordered(object, class_name)) {
    if (!(is_scalar(entry.value) && is_attribute(holder, entry.key)))
      write_element(out, entry.key, entry.value);
  }
  // Only the ">" was added, so no child wrote anything, as when all are null or empty arrays. The
  // ">" is turned into "/>": "<Line>" becomes "<Line/>".
  if (out.size() == start_tag_end + 1) {
    out.back() = '/';
    out += '>';
  } else {
    out += "</";
    out += name;
    out += '>';
  }
}

void write_element(std::string& out, const std::string& key, const json_t* value) {
  if (json_is_null(value) || !value) return;
  if (json_is_array(value)) {
    size_t index;
    json_t* item;
    // Each item repeats the element under the same key, so [1,2] gives two elements, an empty
    // array none, and an array within an array is flattened.
    json_array_foreach(value, index, item) write_element(out, key, item);
    return;
  }
  std::string name = element_name(key);
  out += "<" + name;
  // Tested before the general object case, since a reference is an object too. A CustomerRef of
  // {"value":"42","name":"Oak"} becomes <CustomerRef name="Oak">42</CustomerRef>.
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
    // The class decides the order of the children: an entity's element name is its own class, and
    // for other members member_class gives it.
    write_object(out, name, value, is_entity_element(key) ? key.c_str() : member_class(key));
  } else {
    // Only JSON numbers get the money form; an amount that is already a string is written as it
    // stands.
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
  // npos is the largest size_t, so min keeps the earlier of the types found and stays npos when
  // neither is there. "application/xml, application/json" gives 0 against 17 and so XML; the
  // reverse order gives JSON.
  for (const char* type : {"application/xml", "text/xml"}) xml = std::min(xml, lower.find(type));
  size_t json = lower.find("application/json");
  return xml != std::string::npos && (json == std::string::npos || xml < json);
}

std::string report_to_xml(const json_t* report) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Report xmlns=\"";
  out += kNamespace;
  out += '"';
  // Anything but an object gives an empty Report root. With no class named, the report's own
  // members keep their JSON order.
  write_object(out, "Report", json_is_object(report) ? report : nullptr, nullptr);
  return out;
}

std::string answer_to_xml(const json_t* answer) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<IntuitResponse xmlns=\"";
  out += kNamespace;
  out += '"';
  // The answer's time, requestId and status, when scalar, join the namespace in the root's start
  // tag; the other members become its children.
  write_object(out, "IntuitResponse", json_is_object(answer) ? answer : nullptr, nullptr);
  return out;
}

}  // namespace qbo_emulator
