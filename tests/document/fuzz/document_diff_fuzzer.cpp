// Feeds the same bytes to the document (loaded trees on simdjson) and to the Jansson-based reference, and
// stops at the first observable difference: accept or refuse, the entity type, the status, the dump of the
// whole document, and every result of the same walk of cursor operations, field reads and writes.
// Input: byte 0 = number of operation bytes n, bytes 1..n = operations, the rest = the JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/zeva_json.h"
#include "tests/document/reference/zeva_json.h"

namespace {

// Entity, wrapper and answer names beside plain ones, with a pair that differs only in case, the
// empty name and a "::" path.
const char* const kNames[] = {"Line", "Invoice", "Customer",      "BillAddr", "Id",    "value",
                              "name", "a",       "QueryResponse", "Fault",    "Error", "PrimaryPhone",
                              "A",    "",        "LinkedTxn",     "b",        "a::b",  "totalCount"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::string Name(uint8_t selector) {
  return kNames[selector % kNameCount];
}

void Differ(const char* what, const std::string& actual, const std::string& expected) {
  std::fprintf(stderr, "difference in %s\n  document:  %s\n  reference: %s\n", what, actual.c_str(),
               expected.c_str());
  std::abort();
}

void Same(const char* what, const std::string& actual, const std::string& expected) {
  if (actual != expected) Differ(what, actual, expected);
}

// Give the overload above std::string values, not two literals: a const char* converts to bool in
// preference to std::string and would end up here, comparing nothing but null.
void Same(const char* what, bool actual, bool expected) {
  if (actual != expected) Differ(what, actual ? "true" : "false", expected ? "true" : "false");
}

void SameState(ZEVAJson& doc, reference::ZEVAJson& ref) {
  Same("status", doc.GetStatus(), ref.GetStatus());
  Same("end of list", doc.AtEndOfList(), ref.AtEndOfList());
  Same("entity type", doc.getEntityType(), ref.getEntityType());
}

void SameDump(ZEVAJson& doc, reference::ZEVAJson& ref) {
  Same("SGetJson", doc.SGetJson(), ref.SGetJson());
  Same("SGetJsonForRq", doc.SGetJsonForRq(), ref.SGetJsonForRq());
  Same("totalCount", std::to_string(doc.GetTotalCountFromResponse()),
       std::to_string(ref.GetTotalCountFromResponse()));
}

// Runs each operation byte on both documents. The remainder by 15 picks the call, the high four
// bits pick `name`, and op * 7, cut to 8 bits, picks `other`. Byte 21 gives case 6, "Invoice" and
// 147 % 18 = 3, "BillAddr": a read of Invoice under BillAddr.
void Walk(ZEVAJson& doc, reference::ZEVAJson& ref, const uint8_t* ops, size_t opCount,
          const std::string& text) {
  for (size_t i = 0; i < opCount; ++i) {
    const uint8_t op = ops[i];
    const std::string name = Name(op >> 4);
    const std::string other = Name(op * 7);
    switch (op % 15) {
      case 0:
        Same("OpenFirstRecord", doc.OpenFirstRecord(), ref.OpenFirstRecord());
        break;
      case 1:
        Same("OpenNextRecord", doc.OpenNextRecord(), ref.OpenNextRecord());
        break;
      case 2:
        Same("OpenFirstRelatedRecord", doc.OpenFirstRelatedRecord(name), ref.OpenFirstRelatedRecord(name));
        break;
      case 3:
        Same("OpenNextRelatedRecord", doc.OpenNextRelatedRecord(), ref.OpenNextRelatedRecord());
        break;
      case 4:
        Same("RsCloseRelatedRecord", doc.RsCloseRelatedRecord(), ref.RsCloseRelatedRecord());
        break;
      case 5:
        Same("GetValueForField", doc.GetValueForField(name, ""), ref.GetValueForField(name, ""));
        break;
      case 6:
        Same("GetValueForField with parent", doc.GetValueForField(name, other),
             ref.GetValueForField(name, other));
        break;
      case 7:
        Same("OpenFirstBatchRecord", doc.OpenFirstBatchRecord(), ref.OpenFirstBatchRecord());
        break;
      case 8: {
        // Runs from -2 to 13, so negative positions and ones past the end of a short batch are
        // tried too.
        const int32_t n = static_cast<int32_t>(op >> 4) - 2;
        Same("OpenNthBatchRecord", doc.OpenNthBatchRecord(n), ref.OpenNthBatchRecord(n));
        break;
      }
      case 9:
        SameDump(doc, ref);
        break;
      case 10:
        Same("AddFieldWithValue", doc.AddFieldWithValue(name, other), ref.AddFieldWithValue(name, other));
        break;
      case 11:
        Same("AddRelatedRecord", doc.AddRelatedRecord(name), ref.AddRelatedRecord(name));
        break;
      case 12:
        Same("RqCloseRelatedRecord", doc.RqCloseRelatedRecord(), ref.RqCloseRelatedRecord());
        break;
      case 13:
        // Raw input bytes serve as the value, so quotes, control characters and broken UTF-8 can
        // reach the writing side.
        Same("AddFieldWithValue of the text", doc.AddFieldWithValue(name, text.substr(0, 64)),
             ref.AddFieldWithValue(name, text.substr(0, 64)));
        break;
      case 14:
        // `name` can select only the first 16 names; `other` also reaches the rest. Byte 44 gives
        // 308, cut to 52, and 52 % 18 = 16 is "a::b".
        Same("GetValueForField of a wrapped field", doc.GetValueForField(other, ""),
             ref.GetValueForField(other, ""));
        break;
    }
    // Comparing after every operation stops the run at the one that exposed the difference.
    SameState(doc, ref);
  }
  SameDump(doc, ref);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The count is capped at the bytes that follow: with size 4 and a first byte of 9 there are 3
  // operations and an empty text.
  const size_t opCount = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* ops = data + 1;
  const std::string text(reinterpret_cast<const char*>(data + 1 + opCount), size - 1 - opCount);

  {
    ZEVAJson doc;
    reference::ZEVAJson ref;
    // The first operation byte also chooses the requested entity type. Each side gets its own copy
    // because the loader may change it.
    std::string docType = opCount > 0 ? Name(ops[0]) : "Customer";
    std::string refType = docType;
    Same("LoadJSONResponseIntoDoc", doc.LoadJSONResponseIntoDoc(text, docType),
         ref.LoadJSONResponseIntoDoc(text, refType));
    Same("the answer's entity type", docType, refType);
    SameState(doc, ref);
    SameDump(doc, ref);
    // The walk runs even when the load was refused, so operations after a failed load are compared
    // as well.
    Walk(doc, ref, ops, opCount, text);
  }
  {
    ZEVAJson doc;
    reference::ZEVAJson ref;
    Same("LoadJSONIntoDoc", doc.LoadJSONIntoDoc(text), ref.LoadJSONIntoDoc(text));
    SameState(doc, ref);
    SameDump(doc, ref);
    Walk(doc, ref, ops, opCount, text);
  }
  {
    // No text is loaded here: the walk starts on a request under construction, and the input text
    // serves only as a field value.
    ZEVAJson doc("Invoice");
    reference::ZEVAJson ref("Invoice");
    Walk(doc, ref, ops, opCount, text);
  }
  return 0;
}
