#pragma once

#include <cstddef>
#include <string>

// The deepest element nesting the XML conversion accepts. The XML parser recurses once per level, so a
// deeper text would exhaust the stack instead of failing; the conversion after it walks without recursion.
constexpr size_t kMaxXmlDepth = 1000;

// Throws std::runtime_error when `text` holds a zero byte, is not valid UTF-8, or nests elements deeper
// than kMaxXmlDepth. The depth is an upper bound of the parser's own recursion, found by a lexical scan
// that skips what the parser skips (comments, CDATA, processing instructions, document type declarations,
// quoted attribute values); a text the parser would reject may pass.
void ScreenXmlText(const std::string& text);
