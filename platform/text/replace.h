// Replacing every occurrence of a piece of text.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Replaces each occurrence of `from` in `text` by `to`, left to right; the search goes on after the
// replacement, so `to` is never searched again. An empty `from` changes nothing.
void ReplaceEvery(std::string& text, std::string_view from, std::string_view to);

}  // namespace text
