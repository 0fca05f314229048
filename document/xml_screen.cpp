#include "document/xml_screen.h"

#include <rapidjson/encodings.h>

#include <cstring>
#include <stdexcept>

namespace {

// A RapidJSON input stream over a byte range that reads zeros past its end instead of running off it.
class BoundedStream {
 public:
  typedef char Ch;
  BoundedStream(const char* begin, const char* end) : m_At(begin), m_End(end) {}
  Ch Peek() const { return m_At < m_End ? *m_At : '\0'; }
  Ch Take() { return m_At < m_End ? *m_At++ : '\0'; }
  size_t Tell() const { return 0; }
  bool AtEnd() const { return m_At >= m_End; }

 private:
  const char* m_At;
  const char* m_End;
};

struct DiscardingStream {
  typedef char Ch;
  void Put(Ch) {}
};

bool IsValidUtf8(const std::string& text) {
  BoundedStream in(text.data(), text.data() + text.size());
  DiscardingStream out;
  while (!in.AtEnd()) {
    if (!rapidjson::UTF8<>::Validate(in, out)) return false;
  }
  return true;
}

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
    if (StartsWith(text, i, "<!--")) {
      i = SkipPast(text, i + 4, "-->");
    } else if (StartsWith(text, i, "<![CDATA[")) {
      i = SkipPast(text, i + 9, "]]>");
    } else if (StartsWith(text, i, "<?")) {
      i = SkipPast(text, i + 2, "?>");
    } else if (StartsWith(text, i, "<!DOCTYPE")) {
      i = SkipDocumentType(text, i);
    } else if (StartsWith(text, i, "<!")) {
      i = SkipPast(text, i + 2, ">");
    } else if (StartsWith(text, i, "</")) {
      if (depth > 0) --depth;
      i += 2;
    } else {
      bool selfClosing = false;
      ++depth;
      if (depth > deepest) deepest = depth;
      if (deepest > kMaxXmlDepth) break;
      i = SkipTag(text, i, selfClosing);
      if (selfClosing) --depth;
    }
  }
  return deepest;
}

}  // namespace

void ScreenXmlText(const std::string& text) {
  if (text.find('\0') != std::string::npos) throw std::runtime_error("XML text holds a zero byte");
  if (!IsValidUtf8(text)) throw std::runtime_error("XML text is not valid UTF-8");
  if (DeepestNesting(text) > kMaxXmlDepth) throw std::runtime_error("XML elements nest too deeply");
}
