#include "document/loaded_tree.h"

#include <jansson.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "document/json_text.h"
#include "document/repeated_names.h"

namespace {

// simdjson's own bound, above ours: the exact count is taken on the tape.
constexpr size_t kParserDepth = kMaxDocumentDepth + 24;

// The tape format of simdjson's DOM: each word is a type byte over a 56-bit payload; a container's opening
// word holds the index after its closing word; integers and reals take a second word; a string's payload
// is its place in the string buffer, a 32-bit length followed by the bytes.
inline char TapeType(uint64_t word) {
  return static_cast<char>(word >> 56);
}
inline size_t TapePayload(uint64_t word) {
  return static_cast<size_t>(word & 0x00FFFFFFFFFFFFFFull);
}
std::string_view TapeString(const uint8_t* strings, uint64_t word) {
  const uint8_t* at = strings + TapePayload(word);
  uint32_t length;
  std::memcpy(&length, at, sizeof length);
  return std::string_view(reinterpret_cast<const char*>(at + sizeof length), length);
}

// The member names of the object whose opening word is tape[opening], in order.
void ObjectNames(const uint64_t* tape, const uint8_t* strings, size_t opening,
                 std::vector<std::string_view>* names) {
  names->clear();
  // An opening word's low 32 bits: the index after its closing word (its count of children is above them).
  const size_t end = static_cast<uint32_t>(tape[opening]) - 1;
  for (size_t at = opening + 1; at < end;) {
    names->push_back(TapeString(strings, tape[at]));
    const uint64_t value = tape[at + 1];
    switch (TapeType(value)) {
      case '{':
      case '[':
        at = static_cast<uint32_t>(value);
        break;
      case 'l':
      case 'u':
      case 'd':
        at += 3;
        break;
      default:
        at += 2;
    }
  }
}

// A "\u0000" escape: a backslash preceded by an even run of backslashes, then "u0000". Jansson refuses it
// in names and strings alike; the text is valid JSON, so backslashes occur only inside strings.
bool HoldsZeroEscape(const std::string& text) {
  for (size_t at = text.find("\\u0000"); at != std::string::npos; at = text.find("\\u0000", at + 1)) {
    size_t run = 0;
    while (run < at && text[at - 1 - run] == '\\') ++run;
    if (run % 2 == 0) return true;
  }
  return false;
}

}  // namespace

bool LoadedTree::Screen(bool& repeatedNames) const {
  const simdjson::dom::element_type rootType = m_Root.type();
  if (rootType != simdjson::dom::element_type::OBJECT && rootType != simdjson::dom::element_type::ARRAY)
    return false;
  const uint64_t* tape = m_Document.tape.get();
  const uint8_t* strings = m_Document.string_buf.get();
  const size_t end = TapePayload(tape[0]);  // the closing root word

  // One pass over the tape: the depth, the integer range, and the prints of the names of each open object,
  // told apart when the object closes (an object's prints are the last ones in `prints` then: those of the
  // objects inside it are dropped as each of them closes); only when two of its prints are alike are its
  // names read and compared. `at` is always at a value, at an object's member name or at the closing word
  // of the innermost container.
  struct Level {
    bool object;
    size_t firstPrint;
    size_t opening;  // the container's opening word
  };
  std::vector<Level> open;
  open.reserve(64);
  std::vector<uint64_t> prints(256);
  size_t printCount = 0;
  std::vector<std::string_view> names;
  RepeatedNameCheck repeats;
  repeatedNames = false;
  bool inObject = false;  // open.back().object
  for (size_t at = 1; at < end;) {
    uint64_t word = tape[at];
    char type = TapeType(word);
    if (type == '}' || type == ']') {
      const Level& closed = open.back();
      const size_t first = closed.firstPrint;
      if (inObject && !repeats.AllPrintsDiffer(prints.data() + first, printCount - first)) {
        ObjectNames(tape, strings, closed.opening, &names);
        if (repeats.AnyRepeated(names.data(), names.size())) {
          // Whatever else the text holds, Jansson's reading of it decides (see Parse).
          repeatedNames = true;
          return true;
        }
      }
      printCount = first;
      open.pop_back();
      inObject = !open.empty() && open.back().object;
      ++at;
      continue;
    }
    if (inObject) {  // a member's name, then its value
      if (printCount == prints.size()) prints.resize(2 * prints.size());
      prints[printCount++] = NamePrint(TapeString(strings, word));
      word = tape[++at];
      type = TapeType(word);
    }
    switch (type) {
      case '{':
      case '[':
        if (open.size() + 1 > kMaxDocumentDepth) return false;
        inObject = type == '{';
        open.push_back(Level{inObject, printCount, at});
        ++at;
        break;
      case 'u':  // above the signed 64-bit range
        return false;
      case 'l':
      case 'd':
        at += 2;
        break;
      default:
        ++at;
    }
  }
  return true;
}

// Jansson's reading of `text`, written out and read again: for the rare texts where its acceptance or its
// choice of values is not simdjson's.
std::shared_ptr<const LoadedTree> LoadedTree::ParseAsSettledByJansson(const std::string& text) {
  json_error_t error;
  json_t* settled = json_loadb(text.data(), text.size(), 0, &error);
  if (settled == nullptr) return nullptr;
  const std::string rewritten = DumpOneLine(settled);
  json_decref(settled);
  return rewritten.empty() ? nullptr : Parse(rewritten);
}

std::shared_ptr<const LoadedTree> LoadedTree::Parse(const std::string& text) {
  // A zero byte right after a number or a word ends that token for Jansson ("[1\0]" reads as [1]); its
  // writing holds no zero byte.
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return ParseAsSettledByJansson(text);
  std::shared_ptr<LoadedTree> tree(new (std::nothrow) LoadedTree);
  if (!tree) return nullptr;
  bool repeatedNames = false;
  {
    // The parser's own buffers are needed only while parsing; the document keeps the tree.
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), kParserDepth) != simdjson::SUCCESS) return nullptr;
    if (parser.parse_into_document(tree->m_Document, text).get(tree->m_Root) != simdjson::SUCCESS)
      return nullptr;
  }
  if (!tree->Screen(repeatedNames) || HoldsZeroEscape(text)) return nullptr;
  if (!repeatedNames) return tree;

  // Rare: let Jansson settle which value each repeated name keeps and where; its writing names every member
  // once.
  return ParseAsSettledByJansson(text);
}
