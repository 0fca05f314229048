#pragma once

#include <gtest/gtest.h>
#include <jansson.h>

#include <string>

// Structural equality of two JSON texts (member order ignored); a text that does not parse never matches.
inline ::testing::AssertionResult JsonEquivalent(const std::string& actual, const std::string& expected) {
  json_error_t error;
  json_t* a = json_loads(actual.c_str(), JSON_DECODE_ANY, &error);
  json_t* e = json_loads(expected.c_str(), JSON_DECODE_ANY, &error);
  const bool equal = a != nullptr && e != nullptr && json_equal(a, e);
  json_decref(a);
  json_decref(e);
  if (equal) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual:   " << actual << "\nexpected: " << expected;
}

// `expected` written the way the document dumps JSON (one line, members in the order given), so that
// order-sensitive results can be compared as text.
inline std::string AsDumped(const std::string& expected) {
  json_error_t error;
  json_t* tree = json_loads(expected.c_str(), JSON_DECODE_ANY, &error);
  if (tree == nullptr) return "<unparsable expectation: " + expected + ">";
  char* text = json_dumps(tree, JSON_ENCODE_ANY);
  std::string result(text);
  free(text);
  json_decref(tree);
  return result;
}
