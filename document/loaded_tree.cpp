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

  // One pass over the tape: the depth, the integer range, and the names of each open object (which of
  // them were seen, by bucket, and where its names start in `names`).
  struct Level {
    bool object;
    bool expectName;
    uint64_t seen[4];
    size_t firstName;
  };
  std::vector<Level> open;
  open.reserve(64);
  std::vector<Name> names;
  names.reserve(256);
  repeatedNames = false;
  for (size_t at = 1; at < end;) {
    const uint64_t word = tape[at];
    if (!open.empty() && open.back().expectName && TapeType(word) != '}') {
      Level& level = open.back();
      level.expectName = false;
      ++at;
      if (repeatedNames) continue;
      const std::string_view name = TapeString(strings, word);
      const unsigned bucket = name.empty() ? 0 : NameBucket(name);
      uint64_t& seen = level.seen[bucket >> 6];
      const uint64_t bit = uint64_t{1} << (bucket & 63);
      if ((seen & bit) != 0) {
        for (size_t i = level.firstName; i < names.size(); ++i) {
          if (names[i].bucket == bucket && names[i].text == name) repeatedNames = true;
        }
      }
      seen |= bit;
      names.push_back(Name{name, bucket});
      continue;
    }
    switch (TapeType(word)) {
      case '{':
      case '[':
        if (open.size() + 1 > kMaxDocumentDepth) return false;
        open.push_back(Level{TapeType(word) == '{', TapeType(word) == '{', {0, 0, 0, 0}, names.size()});
        ++at;
        continue;
      case '}':
      case ']':
        names.resize(open.back().firstName);
        open.pop_back();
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
    // A value ended: in an object, a name comes next.
    if (!open.empty() && open.back().object) open.back().expectName = true;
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
