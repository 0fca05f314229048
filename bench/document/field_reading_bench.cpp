// Reading 10 fields of each of 1,000 customers of a query answer through the document, beside the same
// reads done with plain exact-name lookups, in a Jansson tree and in the loaded tree's own kind (simdjson).
// The "reads" counter is reads per second.
#include <benchmark/benchmark.h>
#include <jansson.h>
#include <simdjson.h>

#include <string>

#include "document/json_text.h"
#include "document/zeva_json.h"

namespace {

// QueryAnswer also writes this number out as maxResults, so the two have to change together.
constexpr int kCustomers = 1000;

// Splices the number into raw string pieces, so texts differ from record to record while the set
// and order of members stay the same. The balance is a bare JSON number (record 2 has 2 * 13.25 =
// 26.5), the ids are strings. BillAddr and ShipAddr hold an Id of their own ahead of the record's.
std::string CustomerJson(int i) {
  const std::string n = std::to_string(i);
  return R"({"Taxable": true, "BillAddr": {"Id": ")" + n + R"(", "Line1": ")" + n +
         R"( Court St.", "City": "Tucson", "CountrySubDivisionCode": "AZ", "PostalCode": "85719",
      "Lat": "32.2841116", "Long": "-110.9744298"},
    "ShipAddr": {"Id": ")" +
         n + R"(", "Line1": "25 Court St.", "City": "Tucson", "PostalCode": "85719"},
    "Job": false, "BillWithParent": false, "Balance": )" +
         std::to_string(i * 13.25) +
         R"(, "BalanceWithJobs": 0, "CurrencyRef": {"value": "USD", "name": "United States Dollar"},
    "PreferredDeliveryMethod": "Print", "IsProject": false, "ClientEntityId": "0", "domain": "QBO",
    "sparse": false, "Id": ")" +
         n + R"(", "SyncToken": "3",
    "MetaData": {"CreateTime": "2024-01-02T10:11:12-07:00", "LastUpdatedTime": "2024-03-04T10:11:12-07:00"},
    "Title": "Ms", "GivenName": "Ann", "MiddleName": "B", "FamilyName": "Customer)" +
         n + R"(",
    "Suffix": "Jr", "FullyQualifiedName": "Customer )" +
         n + R"(", "CompanyName": "Company )" + n + R"(", "DisplayName": "Customer )" + n +
         R"(", "PrintOnCheckName": "Customer )" + n +
         R"(", "Active": true, "V4IDPseudonym": "0020987", "PrimaryPhone": {"FreeFormNumber": "(520) 555-)" +
         n +
         R"("}, "Mobile": {"FreeFormNumber": "(520) 555-0000"}, "Fax": {"FreeFormNumber": "(520) 555-0001"},
    "PrimaryEmailAddr": {"Address": "c)" +
         n + R"(@example.com"}, "WebAddr": {"URI": "http://example.com"},
    "Notes": "Preferred customer", "ResaleNum": "R-)" +
         n + R"("})";
}

std::string QueryAnswer() {
  std::string text = R"({"QueryResponse": {"Customer": [)";
  for (int i = 0; i < kCustomers; ++i) {
    // The comma goes before each record but the first, as JSON allows none after the last.
    if (i > 0) text += ",";
    text += CustomerJson(i);
  }
  return text + R"(], "startPosition": 1, "maxResults": 1000}, "time": "2024-03-04T10:11:12.000-07:00"})";
}

// One field to read, described for all three benchmarks: the document is given field and parent
// alone, while the baselines also follow inner.
struct Read {
  const char* field;
  // Empty, not null, for a member of the record itself: the baselines test its first character.
  const char* parent;
  const char* inner;  // the wrapped value's member, for the baseline
};
// Spread over the record: early, middle and late members, two wrapped fields and two member paths.
const Read kReads[] = {
    {"Id", "", nullptr},
    {"DisplayName", "", nullptr},
    {"Balance", "", nullptr},
    {"Active", "", nullptr},
    {"SyncToken", "", nullptr},
    {"ResaleNum", "", nullptr},
    {"PrimaryPhone", "", "FreeFormNumber"},
    {"PrimaryEmailAddr", "", "Address"},
    {"City", "BillAddr", nullptr},
    {"CreateTime", "MetaData", nullptr},
};
// Ten entries, so one pass over the customers makes 10,000 reads; the counters below divide by
// that.
constexpr int kReadsPerRecord = sizeof kReads / sizeof kReads[0];

// The same rendering the document does, so that the two benchmarks differ only in the lookup.
std::string Text(const json_t* value) {
  return ValueText(value);
}

void BM_GetValueForField(benchmark::State& state) {
  ZEVAJson doc;
  std::string type = "Customer";
  // Loading stays outside the timed loop. An error reported before the loop makes it run no
  // iterations.
  if (!doc.LoadJSONResponseIntoDoc(QueryAnswer(), type)) state.SkipWithError("answer did not load");
  for (auto _ : state) {
    // Each iteration must start over here, since the one before stepped past the last record.
    doc.OpenFirstRecord();
    for (int i = 0; i < kCustomers; ++i) {
      for (const Read& read : kReads) benchmark::DoNotOptimize(doc.GetValueForField(read.field, read.parent));
      doc.OpenNextRecord();
    }
  }
  // The library multiplies by the iterations, divides by the seconds and, with kInvert, takes the
  // reciprocal. An iteration of 2 ms gives 0.00001 / 0.002 = 0.005, inverted 200: the nanoseconds
  // of one read.
  state.counters["ns_per_read"] =
      benchmark::Counter(static_cast<double>(kCustomers) * kReadsPerRecord * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetValueForField)->Unit(benchmark::kMillisecond);

void BM_JanssonLookupBaseline(benchmark::State& state) {
  json_t* root = json_loads(QueryAnswer().c_str(), 0, nullptr);
  // Borrowed from root, like the records and values below, so only root is released at the end.
  json_t* records = json_object_get(json_object_get(root, "QueryResponse"), "Customer");
  for (auto _ : state) {
    for (size_t i = 0; i < json_array_size(records); ++i) {
      json_t* record = json_array_get(records, i);
      for (const Read& read : kReads) {
        json_t* value = read.parent[0] != '\0'
                            ? json_object_get(json_object_get(record, read.parent), read.field)
                            : json_object_get(record, read.field);
        // A null from the lookup above passes through, as json_object_get accepts it.
        if (read.inner != nullptr) value = json_object_get(value, read.inner);
        benchmark::DoNotOptimize(Text(value));
      }
    }
  }
  // A path such as BillAddr and then City takes two lookups but counts as one read, so the figures
  // compare field by field with the document's.
  state.counters["ns_per_read"] =
      benchmark::Counter(static_cast<double>(kCustomers) * kReadsPerRecord * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  json_decref(root);
}
BENCHMARK(BM_JanssonLookupBaseline)->Unit(benchmark::kMillisecond);

// The same reads as exact-name lookups in simdjson's tree of the same answer, the tree loaded documents
// hold, each value rendered as the document renders it.
void BM_LoadedTreeLookupBaseline(benchmark::State& state) {
  const std::string text = QueryAnswer();
  // The parser owns the tree, and the elements below are only handles into it, so it has to
  // outlive them.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) state.SkipWithError("answer did not parse");
  simdjson::dom::array records;
  if (root["QueryResponse"]["Customer"].get(records) != simdjson::SUCCESS) state.SkipWithError("no records");
  for (auto _ : state) {
    for (simdjson::dom::element record : records) {
      // simdjson compares an object's members one after another, so a late member costs more than
      // an early one, whereas Jansson looks names up by hash.
      for (const Read& read : kReads) {
        simdjson::dom::element value;
        // An error in the first at_key is carried through the second, so an absent parent and an
        // absent field both end up in error.
        simdjson::error_code error = read.parent[0] != '\0'
                                         ? record.at_key(read.parent).at_key(read.field).get(value)
                                         : record.at_key(read.field).get(value);
        // The inner lookup is finished before get writes its result, so value can be both source
        // and target.
        if (error == simdjson::SUCCESS && read.inner != nullptr) error = value.at_key(read.inner).get(value);
        // A failed lookup yields an empty string and still counts as a read.
        benchmark::DoNotOptimize(error == simdjson::SUCCESS ? ValueText(JsonView(value)) : std::string());
      }
    }
  }
  state.counters["ns_per_read"] =
      benchmark::Counter(static_cast<double>(kCustomers) * kReadsPerRecord * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadedTreeLookupBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
