// Splitting of texts made of items between separators (the session string's "|*|").
#pragma once

#include <string>
#include <vector>

namespace text {

// The pieces of `value` between occurrences of `separator`: one more piece than occurrences, empty pieces
// kept. An empty separator gives `value` as the only piece.
std::vector<std::string> Split(const std::string& value, const std::string& separator);

}  // namespace text
