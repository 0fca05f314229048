// Query texts against the emulator's parser of the query language: every text built from an entity,
// conditions, an order and a page parses, and gives back the entity, each condition written (path,
// operator, value and its type) and the page clauses written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/text/ascii.h"
#include "session/query_text.h"
#include "tools/qbo-emulator/src/query_language.h"

namespace {

namespace emu = qbo_emulator;

// A name of the query language: a letter or "_", then letters, digits and "_". Field names are the
// script's; the builder writes them as they are, so only names are fuzzed here.
std::string Name(FuzzedDataProvider& input) {
  static const char kFirst[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
  static const char kRest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
  std::string name(1, kFirst[input.ConsumeIntegralInRange<size_t>(0, sizeof kFirst - 2)]);
  size_t length = input.ConsumeIntegralInRange<size_t>(0, 12);
  for (size_t i = 0; i < length; ++i)
    name += kRest[input.ConsumeIntegralInRange<size_t>(0, sizeof kRest - 2)];
  return name;
}

// A member path as a script writes it: names joined by "::" or ".".
std::string Path(FuzzedDataProvider& input) {
  std::string path = Name(input);
  size_t more = input.ConsumeIntegralInRange<size_t>(0, 2);
  for (size_t i = 0; i < more; ++i) path += (input.ConsumeBool() ? "::" : ".") + Name(input);
  return path;
}

// A value: often one of the shapes the types accept, else any bytes.
std::string Value(FuzzedDataProvider& input) {
  static const char* const kShapes[] = {"12.50", "-7", "0",   "true", "FALSE", "True",
                                        "1e5",   "5.", "-.5", "'",    "\\",    "\""};
  if (input.ConsumeBool())
    return kShapes[input.ConsumeIntegralInRange<size_t>(0, sizeof kShapes / sizeof *kShapes - 1)];
  return input.ConsumeRandomLengthString(40);
}

emu::CompareOp OpOf(const std::string& op) {
  if (op == "<") return emu::CompareOp::kLt;
  if (op == ">") return emu::CompareOp::kGt;
  if (op == "<=") return emu::CompareOp::kLe;
  if (op == ">=") return emu::CompareOp::kGe;
  return emu::CompareOp::kEq;
}

emu::Literal::Type LiteralTypeOf(QueryValueType type) {
  switch (type) {
    case QueryValueType::kReal:
      return emu::Literal::Type::kNumber;
    case QueryValueType::kBoolean:
      return emu::Literal::Type::kBoolean;
    case QueryValueType::kString:
      break;
  }
  return emu::Literal::Type::kString;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  static const char* const kOps[] = {"=", "<", ">", "<=", ">="};
  static const QueryValueType kTypes[] = {QueryValueType::kString, QueryValueType::kReal,
                                          QueryValueType::kBoolean};

  QueryParts parts;
  parts.entity = Name(input);
  // The builder knows whether it has begun the WHERE clause by looking for "WHERE" in the text, so an entity
  // name holding it would be taken for one; no entity of the service does.
  if (ToUpperAscii(parts.entity).find("WHERE") != std::string::npos) return 0;
  size_t conditions = input.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < conditions; ++i) {
    QueryCondition condition;
    condition.field = Path(input);
    condition.op = kOps[input.ConsumeIntegralInRange<size_t>(0, 4)];
    condition.type = kTypes[input.ConsumeIntegralInRange<size_t>(0, 2)];
    condition.value = Value(input);
    parts.conditions.push_back(condition);
  }
  size_t order = input.ConsumeIntegralInRange<size_t>(0, 3);
  for (size_t i = 0; i < order; ++i) parts.order.push_back({Path(input), input.ConsumeBool()});
  parts.startPosition = input.ConsumeIntegral<int32_t>();
  parts.maxResults = input.ConsumeIntegral<int32_t>();

  BuiltQuery built = BuildQueryText(parts);
  // A real is written as the script gave it once it is a plain decimal, a leading "+" included, and the
  // query language has no such number.
  for (const QueryCondition& c : built.written)
    if (c.type == QueryValueType::kReal && !c.value.empty() && c.value[0] == '+') return 0;

  emu::Query query;
  emu::Fault fault;
  if (!emu::parse_query(built.text, &query, &fault)) std::abort();
  if (query.entity != ToUpperAscii(parts.entity) || query.count || !query.fields.empty()) std::abort();
  if (query.conditions.size() != built.written.size()) std::abort();
  for (size_t i = 0; i < built.written.size(); ++i) {
    const QueryCondition& expected = built.written[i];
    const emu::Condition& parsed = query.conditions[i];
    if (parsed.path != expected.field || parsed.op != OpOf(expected.op) || parsed.values.size() != 1)
      std::abort();
    if (parsed.values[0].type != LiteralTypeOf(expected.type) || parsed.values[0].text != expected.value)
      std::abort();
  }
  if (query.order.size() != parts.order.size()) std::abort();
  for (size_t i = 0; i < parts.order.size(); ++i)
    if (query.order[i].path != QueryFieldPath(parts.order[i].field) ||
        query.order[i].descending != parts.order[i].descending)
      std::abort();
  if (built.startWritten && query.start_position != parts.startPosition) std::abort();
  if (built.maxWritten && query.max_results != parts.maxResults) std::abort();
  return 0;
}
