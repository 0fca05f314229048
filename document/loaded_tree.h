#pragma once

#include <simdjson.h>

#include <memory>
#include <string>

#include "document/json_view.h"

// The read-only tree of a JSON text, built by simdjson's DOM parser and owned alone, so that views into it
// stay valid for the tree's life whatever else is loaded.
//
// A text loads exactly when Jansson (default flags) would load it and nests at most kMaxDocumentDepth
// levels: the root is an object or an array; no string holds "\u0000"; integers fit in 64 signed bits and
// reals do not overflow; the text is valid UTF-8 with no byte-order mark. Jansson keeps the last value of a
// repeated member name at the first one's place: a text with a repeated name is read that way too, and so
// is a text holding a zero byte.
class LoadedTree {
 public:
  // Null when the text is refused or memory runs out.
  // A `text` with simdjson::SIMDJSON_PADDING bytes of spare capacity is parsed where it lies; any other is
  // first copied into a padded buffer. At its peak a parse holds, beside the text, the parser's index of the
  // structural characters (4 bytes each) and the tree: tape words of 8 bytes and every string and name
  // with a 4-byte length and a terminator (for a page of records, about 2.6 times the text in all).
  static std::shared_ptr<const LoadedTree> Parse(const std::string& text);

  JsonView root() const { return JsonView(m_Root); }

 private:
  // False when the text must be refused; `repeatedNames` set when an object repeats a member name.
  bool Screen(bool& repeatedNames) const;
  static std::shared_ptr<const LoadedTree> ParseAsSettledByJansson(const std::string& text);

  simdjson::dom::document m_Document;
  simdjson::dom::element m_Root;
};
