#include "document/loaded_tree.h"

#include <jansson.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "document/json_text.h"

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
inline size_t AfterValue(const uint64_t* tape, size_t at) {
  switch (TapeType(tape[at])) {
    case '{':
    case '[':
      return TapePayload(tape[at]) & 0xFFFFFFFFu;
    case 'l':
    case 'u':
    case 'd':
      return at + 2;
    default:
      return at + 1;
  }
}

std::string_view TapeString(const uint8_t* strings, uint64_t word) {
  const uint8_t* at = strings + TapePayload(word);
  uint32_t length;
  std::memcpy(&length, at, sizeof length);
  return std::string_view(reinterpret_cast<const char*>(at + sizeof length), length);
}

// A cheap hash of a name into 0..255, to find the few pairs worth comparing.
inline unsigned NameBucket(std::string_view name) {
  uint64_t head = 0;
  std::memcpy(&head, name.data(), name.size() < 8 ? name.size() : 8);
  const uint64_t mixed = (head ^ (static_cast<uint64_t>(name.size()) << 59) ^
                          static_cast<uint64_t>(static_cast<unsigned char>(name.back())) << 7) *
                         0x9E3779B97F4A7C15ull;
  return static_cast<unsigned>(mixed >> 56);
}

struct Name {
  std::string_view text;
  unsigned bucket;
};

// True when the object whose opening word is at `open` names a member twice.
bool RepeatsAName(const uint64_t* tape, const uint8_t* strings, size_t open, std::vector<Name>& names) {
  const size_t end = (TapePayload(tape[open]) & 0xFFFFFFFFu) - 1;  // the closing word
  uint64_t seen[4] = {0, 0, 0, 0};
  names.clear();
  for (size_t at = open + 1; at < end; at = AfterValue(tape, at + 1)) {
    const std::string_view name = TapeString(strings, tape[at]);
    const unsigned bucket = name.empty() ? 0 : NameBucket(name);
    uint64_t& word = seen[bucket >> 6];
    const uint64_t bit = uint64_t{1} << (bucket & 63);
    if ((word & bit) != 0) {
      for (const Name& earlier : names) {
        if (earlier.bucket == bucket && earlier.text == name) return true;
      }
    }
    word |= bit;
    names.push_back(Name{name, bucket});
  }
  return false;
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
  std::vector<Name> names;
  size_t depth = 0;
  repeatedNames = false;
  for (size_t at = 1; at < end;) {
    switch (TapeType(tape[at])) {
      case '{':
        if (++depth > kMaxDocumentDepth) return false;
        if (!repeatedNames && (TapePayload(tape[at]) >> 32) > 1)
          repeatedNames = RepeatsAName(tape, strings, at, names);
        ++at;
        break;
      case '[':
        if (++depth > kMaxDocumentDepth) return false;
        ++at;
        break;
      case '}':
      case ']':
        --depth;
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

std::shared_ptr<const LoadedTree> LoadedTree::Parse(const std::string& text) {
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

  // Rare: let Jansson settle which value each repeated name keeps and where, then read its writing, which
  // names every member once.
  json_error_t error;
  json_t* settled = json_loadb(text.data(), text.size(), 0, &error);
  if (settled == nullptr) return nullptr;
  const std::string rewritten = DumpOneLine(settled);
  json_decref(settled);
  return rewritten.empty() ? nullptr : Parse(rewritten);
}
