#include "document/xml_screen.h"

#include <simdjson.h>

#include <cstring>
#include <stdexcept>

namespace {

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

}  // namespace

void ScreenXmlText(const std::string& text) {
  if (text.find('\0') != std::string::npos) throw std::runtime_error("XML text holds a zero byte");
  if (!simdjson::validate_utf8(text.data(), text.size()))
    throw std::runtime_error("XML text is not valid UTF-8");
  if (DeepestNesting(text) > kMaxXmlDepth) throw std::runtime_error("XML elements nest too deeply");
}
