// Loads the input as a service answer and drives the read cursor, field reading and request writing with
// the operation bytes at its start: byte 0 = number of operation bytes n, bytes 1..n = operations,
// the rest = the JSON text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/zeva_json.h"

namespace {

// The empty name, "a::b" and "b|c" sit among plain member names so that lookups and writes also
// meet names holding no text or punctuation.
const char* const kNames[] = {"Line",
                              "Invoice",
                              "Customer",
                              "BillAddr",
                              "Id",
                              "value",
                              "name",
                              "QueryResponse",
                              "BatchItemResponse",
                              "Fault",
                              "Error",
                              "PrimaryPhone",
                              "a",
                              "a::b",
                              "",
                              "LinkedTxn",
                              "SparseUpdate",
                              "b|c"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::string Name(uint8_t selector) {
  return kNames[selector % kNameCount];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The count byte is capped at the number of bytes after it, which keeps ops[i] inside the input.
  // With size 4 and data[0] = 200, three operations remain and the text is empty.
  const size_t opCount = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* ops = data + 1;
  const std::string text(reinterpret_cast<const char*>(data + 1 + opCount), size - 1 - opCount);

  ZEVAJson response;
  // The first operation byte also picks the entity type and still runs as an operation in the
  // loop. The load's result is ignored, so the operations run on a document whose load failed as
  // well.
  std::string type = opCount > 0 ? Name(ops[0]) : "Invoice";
  response.LoadJSONResponseIntoDoc(text, type);
  ZEVAJson request("Invoice");

  for (size_t i = 0; i < opCount; ++i) {
    const uint8_t op = ops[i];
    // One byte yields the operation and both names. For op = 38, 38 % 14 = 10 adds a field to the
    // request, 38 >> 4 = 2 names it "Customer", and 38 * 7 = 266 wraps to 10 as a uint8_t, giving
    // the value "Error".
    const std::string name = Name(op >> 4);
    const std::string other = Name(op * 7);
    switch (op % 14) {
      case 0:
        response.OpenFirstRecord();
        break;
      case 1:
        response.OpenNextRecord();
        break;
      case 2:
        response.OpenFirstRelatedRecord(name);
        break;
      case 3:
        response.OpenNextRelatedRecord();
        break;
      case 4:
        response.RsCloseRelatedRecord();
        break;
      case 5:
        response.GetValueForField(name, "");
        break;
      case 6:
        response.GetValueForField(name, other);
        break;
      case 7:
        response.OpenFirstBatchRecord();
        break;
      case 8:
        // The index runs from -2 to 13, so negative positions and positions past the end of a
        // short batch are tried too.
        response.OpenNthBatchRecord(static_cast<int32_t>(op >> 4) - 2);
        break;
      case 9:
        response.SGetJson();
        response.SGetJsonForRq();
        response.GetTotalCountFromResponse();
        break;
      case 10:
        request.AddFieldWithValue(name, other);
        break;
      case 11:
        request.AddRelatedRecord(name);
        break;
      case 12:
        request.RqCloseRelatedRecord();
        break;
      case 13:
        request.AddFieldWithValue(name, text);
        break;
    }
  }
  request.SGetJson();

  ZEVAJson plain;
  plain.LoadJSONIntoDoc(text);
  plain.OpenFirstRecord();
  plain.GetValueForField("Id", "");
  plain.GetAuthorizationElements(text);
  plain.GetDiscoveryElement(text, "token_endpoint");
  std::vector<std::string> pieces;
  ZEVAJson::split(text, '=', pieces);
  return 0;
}
