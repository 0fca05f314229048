#include "document/xml_screen.h"

#include <simdjson.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "document/xml_byte_search.h"

namespace {

// The scan below reads only from the first '<' of each piece of markup to its end, searching eight bytes
// at a time: the texts between tags and the quoted attribute values are never looked at byte by byte.
class NestingScan {
 public:
  explicit NestingScan(std::string_view text) : text_(text) {}

  // The deepest nesting of start tags over end tags; stops counting once it passes kMaxXmlDepth.
  size_t Deepest() {
    size_t depth = 0;
    size_t deepest = 0;
    size_t at = 0;
    while (at < text_.size()) {
      const char* const open = xml_bytes::FindByte(text_.data() + at, End(), '<');
      if (open == End()) break;
      at = static_cast<size_t>(open - text_.data());
      const char next = at + 1 < text_.size() ? text_[at + 1] : '\0';
      if (next == '/') {  // an end tag: the parser reads its name and '>' without looking deeper
        if (depth > 0) --depth;
        at += 2;
      } else if (next == '!') {
        at = SkipDeclaration(at);
      } else if (next == '?') {
        at = SkipPast(at + 2, "?>");
      } else {  // an element's start tag, by far the most common markup
        ++depth;
        if (depth > deepest) deepest = depth;
        if (deepest > kMaxXmlDepth) break;
        bool selfClosing = false;
        at = SkipTag(at, selfClosing);
        if (selfClosing) --depth;
      }
    }
    return deepest;
  }

 private:
  bool StartsWith(size_t at, std::string_view prefix) const {
    return text_.size() - at >= prefix.size() && text_.compare(at, prefix.size(), prefix) == 0;
  }

  // Index just past `terminator`, searched from `from`; the text's size when it does not occur.
  size_t SkipPast(size_t from, std::string_view terminator) const {
    const size_t found = from < text_.size() ? text_.find(terminator, from) : std::string_view::npos;
    return found == std::string_view::npos ? text_.size() : found + terminator.size();
  }

  // Markup that starts with "<!" at `at`: a comment, CDATA, a document type declaration (whose internal
  // subset in brackets may hold '>'), or anything else the parser skips up to the next '>'.
  size_t SkipDeclaration(size_t at) const {
    if (StartsWith(at, "<!--")) return SkipPast(at + 4, "-->");
    if (StartsWith(at, "<![CDATA[")) return SkipPast(at + 9, "]]>");
    if (StartsWith(at, "<!DOCTYPE")) {
      size_t brackets = 0;
      for (size_t i = at; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c == '[') ++brackets;
        if (c == ']' && brackets > 0) --brackets;
        if (c == '>' && brackets == 0) return i + 1;
      }
      return text_.size();
    }
    return SkipPast(at + 2, ">");
  }

  // Index just past the '>' of the start tag at `at`, stepping over quoted attribute values (which may
  // hold '>' and "/>"); sets `selfClosing` for a tag that ends in "/>". A tag that does not end runs to the
  // end of the text and counts as closed: nothing after it can nest deeper.
  size_t SkipTag(size_t at, bool& selfClosing) const {
    const char* const begin = text_.data();
    const char* p = begin + at + 1;
    for (;;) {
      p = xml_bytes::Find(
          p, End(),
          [](uint64_t word) {
            return xml_bytes::Equal(word, '>') | xml_bytes::Equal(word, '"') | xml_bytes::Equal(word, '\'');
          },
          [](unsigned char c) { return c == '>' || c == '"' || c == '\''; });
      if (p == End()) break;
      if (*p == '>') {
        selfClosing = p[-1] == '/';
        return static_cast<size_t>(p - begin) + 1;
      }
      const char* const close = xml_bytes::FindByte(p + 1, End(), *p);
      if (close == End()) break;
      p = close + 1;
    }
    selfClosing = true;
    return text_.size();
  }

  const char* End() const { return text_.data() + text_.size(); }

  std::string_view text_;
};

}  // namespace

void ScreenXmlText(const std::string& text) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr)
    throw std::runtime_error("XML text holds a zero byte");
  if (!simdjson::validate_utf8(text.data(), text.size()))
    throw std::runtime_error("XML text is not valid UTF-8");
  if (NestingScan(text).Deepest() > kMaxXmlDepth) throw std::runtime_error("XML elements nest too deeply");
}
