// What the registration and string tables do not hold: the group each function is listed under in the
// reference, and the texts it returns.
#pragma once

#include <string>
#include <vector>

namespace docgen {

struct FunctionNotes {
  const char* name;
  const char* group;
  const char* results;  // Markdown
};

// In the order the groups are listed; every registered function has exactly one entry.
const std::vector<FunctionNotes>& AllFunctionNotes();
const std::vector<std::string>& GroupOrder();

}  // namespace docgen
