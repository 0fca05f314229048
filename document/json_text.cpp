/*
 * Turns JSON text into Jansson trees, and values of either tree kind back into text. ParseJsonText
 * measures the nesting with JsonTextDepth before it lets Jansson build a tree. DumpOneLine writes
 * scalars through AppendScalar and keeps its own stack of iterators for containers. ValueText
 * serves scripts: it hands containers to DumpOneLine but gives strings bare and reals through
 * RealText, so a number can read differently there than inside a dump.
 */
#include "document/json_text.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "document/number_text.h"

namespace {}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  size_t first = 0;  // the first byte that needs an escape
  while (first < text.size()) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters.
    const auto c = static_cast<unsigned char>(text[first]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    ++first;
  }
  const size_t start = out.size();
  if (first == text.size()) {
    // Most texts need no escape: one copy between the quotes.
    out.resize(start + text.size() + 2);
    char* at = &out[start];
    at[0] = '"';
    std::memcpy(at + 1, text.data(), text.size());
    at[text.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  out.append(text.data(), first);
  size_t plain = first;  // start of the run not yet copied
  for (size_t i = first; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the run before this byte, then starts the next run after it: for a"b the runs are a
    // and b, with the escape between them.
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static const char kHex[] = "0123456789ABCDEF";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

namespace {

// As Jansson: "%.17g" in the C locale, ".0" added when neither '.' nor 'e' shows, and the exponent without
// '+' or leading zeros.
void AppendReal(std::string& out, double value) {
  char buffer[40];
  // The 3 bytes held back leave room for ".0" and the terminating zero that the searches below
  // rely on.
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer - 3, value, std::chars_format::general, 17);
  if (written.ec != std::errc()) return;
  size_t length = static_cast<size_t>(written.ptr - buffer);
  buffer[length] = '\0';
  if (std::strchr(buffer, '.') == nullptr && std::strchr(buffer, 'e') == nullptr) {
    buffer[length++] = '.';
    buffer[length++] = '0';
    buffer[length] = '\0';
  }
  char* start = std::strchr(buffer, 'e');
  if (start != nullptr) {
    ++start;
    // to_chars writes a sign and at least two exponent digits. For 1e+20, start stays on '+' and
    // end on '2', so the move gives 1e20; for 1e-07, start steps past '-' and end past the zero,
    // giving 1e-7.
    char* end = start + 1;
    if (*start == '-') ++start;
    while (*end == '0') ++end;
    if (end != start) {
      std::memmove(start, end, length - static_cast<size_t>(end - buffer) + 1);
      length -= static_cast<size_t>(end - start);
    }
  }
  out.append(buffer, length);
}

void AppendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, written.ptr);
}

// Appends a scalar; false for a container.
bool AppendScalar(std::string& out, const JsonView& value) {
  switch (value.kind()) {
    case JsonView::kString:
      AppendJsonString(out, value.StringValue());
      return true;
    case JsonView::kInteger:
      AppendInteger(out, value.IntegerValue());
      return true;
    case JsonView::kReal:
      AppendReal(out, value.RealValue());
      return true;
    case JsonView::kTrue:
      out += "true";
      return true;
    case JsonView::kFalse:
      out += "false";
      return true;
    case JsonView::kNull:
      out += "null";
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t JsonTextDepth(const std::string& text, size_t stopAbove) {
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // deepest moves only when depth passes it, so the scan ends at the first bracket that opens
      // level stopAbove + 1.
      if (++depth > deepest && (deepest = depth) > stopAbove) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is passed over, since the unsigned count would wrap.
      --depth;
    }
  }
  return deepest;
}

json_t* ParseJsonText(const std::string& text) {
  // Done before parsing, because Jansson's parser recurses for each nested container.
  if (JsonTextDepth(text, kMaxDocumentDepth) > kMaxDocumentDepth) return nullptr;
  json_error_t error;
  return json_loadb(text.data(), text.size(), 0, &error);
}

std::string DumpOneLine(const JsonView& value) {
  std::string out;
  if (!value.exists()) return out;
  if (AppendScalar(out, value)) return out;
  // One frame per open container, so that the depth of the tree never reaches the machine stack.
  std::vector<ChildIterator> open;
  open.emplace_back(value);
  out.push_back(value.IsObject() ? '{' : '[');
  // Grows and shrinks in step with open, since a ChildIterator does not tell which bracket closes
  // it.
  std::vector<bool> isObject{value.IsObject()};
  bool first = true;
  while (!open.empty()) {
    ChildIterator& top = open.back();
    if (top.AtEnd()) {
      out.push_back(isObject.back() ? '}' : ']');
      open.pop_back();
      isObject.pop_back();
      // The container just closed counts as a child of the one around it, even when empty: [[], 1]
      // needs the comma after [].
      first = false;
      continue;
    }
    if (!first) out += ", ";
    first = false;
    if (isObject.back()) {
      AppendJsonString(out, top.Key());
      out += ": ";
    }
    const JsonView child = top.Value();
    // Advances before the child is pushed, so that the parent resumes at the next sibling.
    top.Next();
    if (AppendScalar(out, child)) continue;
    out.push_back(child.IsObject() ? '{' : '[');
    isObject.push_back(child.IsObject());
    open.emplace_back(child);  // `top` may move: not used below
    first = true;
  }
  return out;
}

std::string ValueText(const JsonView& value) {
  switch (value.kind()) {
    case JsonView::kObject:
    case JsonView::kArray:
      return DumpOneLine(value);
    case JsonView::kString: {
      const std::string_view text = value.StringValue();
      return std::string(text.data(), text.size());
    }
    case JsonView::kInteger:
      return IntegerText(value.IntegerValue());
    case JsonView::kReal:
      return RealText(value.RealValue());
    case JsonView::kTrue:
      return "true";
    case JsonView::kFalse:
      return "false";
    default:
      return std::string();
  }
}
