#include "document/xml_to_json.h"

#include <rapidjson/document.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "document/xml_byte_search.h"
#include "document/xml_nodes.h"
#include "document/xml_screen.h"

namespace {

// A RapidJSON output stream that writes straight into the string returned, growing it by doubling.
class StringSink {
 public:
  typedef char Ch;

  StringSink(std::string& text, size_t expected) : text_(text) {
    text_.resize(expected < 64 ? 64 : expected);
    next_ = &text_[0];
    end_ = next_ + text_.size();
  }

  void Put(char c) {
    if (next_ == end_) Grow(1);
    *next_++ = c;
  }
  void Write(const char* bytes, size_t count) {
    if (static_cast<size_t>(end_ - next_) < count) Grow(count);
    std::memcpy(next_, bytes, count);
    next_ += count;
  }
  void Flush() {}

  // Cuts the string to what was written.
  void Finish() { text_.resize(static_cast<size_t>(next_ - &text_[0])); }

 private:
  void Grow(size_t atLeast) {
    const size_t used = static_cast<size_t>(next_ - &text_[0]);
    text_.resize(used + (atLeast > used ? atLeast : used));
    next_ = &text_[0] + used;
    end_ = &text_[0] + text_.size();
  }

  std::string& text_;
  char* next_;
  char* end_;
};

using JsonWriter = rapidjson::Writer<StringSink>;

// The bytes of a JSON string that RapidJSON's writer escapes: controls, '"' and '\\'.
bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace

// The writer's hook for copying the run of a string that needs no escape in one step (RapidJSON offers it
// for its own string buffer); the escapes themselves stay the writer's.
template <>
inline bool rapidjson::Writer<StringSink>::ScanWriteUnescapedString(rapidjson::StringStream& is,
                                                                    size_t length) {
  const char* const end = is.head_ + length;
  const char* const plainEnd = xml_bytes::Find(
      is.src_, end,
      [](uint64_t word) {
        return xml_bytes::Below(word, 0x20) | xml_bytes::Equal(word, '"') | xml_bytes::Equal(word, '\\');
      },
      NeedsEscape);
  os_->Write(is.src_, static_cast<size_t>(plainEnd - is.src_));
  is.src_ = plainEnd;
  return plainEnd < end;
}

namespace {

// Writes the tree once through RapidJSON's writer (compact, RapidJSON's escapes), without recursion. The
// tree holds only objects, arrays, strings and null.
void Write(const rapidjson::Value& root, JsonWriter& writer) {
  struct Open {
    const rapidjson::Value* container;
    rapidjson::SizeType next;
  };
  std::vector<Open> open;
  const rapidjson::Value* value = &root;
  for (;;) {
    if (value->IsObject()) {
      writer.StartObject();
      open.push_back(Open{value, 0});
    } else if (value->IsArray()) {
      writer.StartArray();
      open.push_back(Open{value, 0});
    } else if (value->IsString()) {
      writer.String(value->GetString(), value->GetStringLength());
    } else {
      writer.Null();
    }
    value = nullptr;
    while (value == nullptr && !open.empty()) {
      Open& top = open.back();
      if (top.container->IsObject()) {
        if (top.next == top.container->MemberCount()) {
          writer.EndObject();
          open.pop_back();
          continue;
        }
        const rapidjson::Value::ConstMemberIterator member = top.container->MemberBegin() + top.next;
        writer.Key(member->name.GetString(), member->name.GetStringLength());
        value = &member->value;
      } else {
        if (top.next == top.container->Size()) {
          writer.EndArray();
          open.pop_back();
          continue;
        }
        value = &(*top.container)[top.next];
      }
      ++top.next;
    }
    if (value == nullptr) return;
  }
}

}  // namespace

std::string xml2json(const std::string& xml) {
  ScreenXmlText(xml);
  // RapidXML parses in place and needs the terminating zero inside the buffer it is given: the one copy of
  // the text. The buffer holds every text and name of the JSON tree below, so it lives until the tree is
  // written.
  std::unique_ptr<char[]> buffer(new char[xml.size() + 1]);
  xml.copy(buffer.get(), xml.size());
  buffer[xml.size()] = '\0';
  rapidxml::xml_document<> document;
  document.parse<0>(buffer.get());

  // One pool for the whole tree, in chunks near the text's size.
  rapidjson::MemoryPoolAllocator<> pool(xml.size() < 65536 ? 65536 : xml.size());
  rapidjson::Document json(&pool);
  traverse_document(document, json);
  // The tree borrows from the buffer, not from the parser's nodes: those go before the text is written, which
  // lowers the peak and lets the text reuse their memory.
  document.clear();

  std::string text;
  StringSink sink(text, xml.size());
  JsonWriter writer(sink);
  Write(json, writer);
  sink.Finish();
  // Character references can decode to bytes that are not UTF-8 (a lone surrogate): check what was written.
  if (!simdjson::validate_utf8(text.data(), text.size()))
    throw std::runtime_error("XML text holds characters JSON cannot carry");
  return text;
}
