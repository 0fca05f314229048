/*
 * Parses strings text in one pass, with an index that the helpers move forward by reference. Each
 * round skips blanks and comments, then needs a quoted key, '=', a quoted value and ';' before the
 * pair is stored.
 */
#include "platform/bundle/strings_file.h"

#include <cstddef>

namespace platform {
namespace {

void SkipSpaceAndComments(const std::string& t, size_t& i) {
  while (i < t.size()) {
    if (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n') {
      ++i;
    } else if (t.compare(i, 2, "//") == 0) {
      while (i < t.size() && t[i] != '\n') ++i;
    } else if (t.compare(i, 2, "/*") == 0) {
      size_t end = t.find("*/", i + 2);
      i = end == std::string::npos ? t.size() : end + 2;
    } else {
      return;
    }
  }
}

// Reads a quoted string starting at t[i] == '"'. On success i is past the closing quote.
bool ReadQuoted(const std::string& t, size_t& i, std::string& out) {
  if (i >= t.size() || t[i] != '"') return false;
  ++i;
  out.clear();
  while (i < t.size()) {
    char c = t[i++];
    if (c == '"') return true;
    if (c == '\\' && i < t.size()) {
      char e = t[i++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        // Covers \" and \\, and reduces an unlisted escape to its bare character: \q gives q.
        default:
          out += e;
          break;
      }
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

StringTable ParseStringsFile(const std::string& text) {
  StringTable table;
  size_t i = 0;
  std::string key, value;
  while (true) {
    SkipSpaceAndComments(text, i);
    if (i >= text.size()) break;
    // Kept because a failed read has already moved i, perhaps past several lines; recovery
    // searches from here.
    size_t start = i;
    bool ok = ReadQuoted(text, i, key);
    if (ok) {
      SkipSpaceAndComments(text, i);
      ok = i < text.size() && text[i] == '=';
      if (ok) {
        ++i;
        SkipSpaceAndComments(text, i);
        ok = ReadQuoted(text, i, value);
      }
      if (ok) {
        SkipSpaceAndComments(text, i);
        ok = i < text.size() && text[i] == ';';
        if (ok) ++i;
      }
    }
    if (ok) {
      table[key] = value;
    } else {
      // Skip the rest of the malformed line.
      i = text.find('\n', start);
      if (i == std::string::npos) break;
    }
  }
  return table;
}

}  // namespace platform
