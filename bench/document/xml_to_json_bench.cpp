// xml2json on a 5 MB XML answer, beside RapidXML's parse alone of the same text.
#include <benchmark/benchmark.h>

#include <rapidxml/rapidxml.hpp>

#include <string>
#include <vector>

#include "document/xml_to_json.h"

namespace {

// Times xml2json on one XML answer of just over 5 MiB against RapidXML parsing the same text and
// doing nothing more. The text is built on the first call and kept in a static, and both
// benchmarks fetch it before their loops, so building it is not timed. Both report bytes per
// second over the same input size, so the gap between them is what xml2json spends beyond the bare
// parse.
const std::string& FiveMegabytes() {
  static const std::string text = [] {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><IntuitResponse time="2024-03-04T10:11:12">)"
                      R"(<QueryResponse startPosition="1" maxResults="1000">)";
    // The size is checked before a whole customer is added, so the text passes 5,242,880 bytes by
    // less than one customer plus the closing tags, and no element is cut short.
    for (int i = 0; xml.size() < 5 * 1024 * 1024; ++i) {
      const std::string n = std::to_string(i);
      xml += "<Customer domain=\"QBO\" sparse=\"false\"><Id>" + n + "</Id><SyncToken>3</SyncToken>" +
             "<MetaData><CreateTime>2024-01-02T10:11:12-07:00</CreateTime>" +
             "<LastUpdatedTime>2024-03-04T10:11:12-07:00</LastUpdatedTime></MetaData>" +
             "<GivenName>Ann</GivenName><FamilyName>Customer " + n + "</FamilyName>" +
             "<DisplayName>Customer " + n + " &amp; Sons</DisplayName><Active>true</Active>" +
             "<PrimaryPhone><FreeFormNumber>(520) 555-" + n + "</FreeFormNumber></PrimaryPhone>" +
             "<PrimaryEmailAddr><Address>c" + n + "@example.com</Address></PrimaryEmailAddr>" +
             "<BillAddr><Id>" + n + "</Id><Line1>25 Court St.</Line1><City>Tucson</City>" +
             "<PostalCode>85719</PostalCode></BillAddr><Balance>" + n + ".25</Balance>" +
             "<Notes><![CDATA[Preferred <customer>]]></Notes></Customer>";
    }
    return xml + "</QueryResponse></IntuitResponse>";
  }();
  return text;
}

void BM_xml2json(benchmark::State& state) {
  const std::string& xml = FiveMegabytes();
  for (auto _ : state) benchmark::DoNotOptimize(xml2json(xml));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_xml2json)->Unit(benchmark::kMillisecond);

// The parse alone, with the same copy into a zero-terminated buffer that xml2json makes.
void BM_RapidXmlParseOnly(benchmark::State& state) {
  const std::string& xml = FiveMegabytes();
  for (auto _ : state) {
    // RapidXML parses in place, writing terminators and decoded entities into its input, so each
    // pass needs its own copy and the shared text stays as it was.
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    // The nodes point into the buffer, so the document is declared after it and destroyed first. A
    // new document per pass also counts the allocation of its nodes.
    rapidxml::xml_document<> document;
    document.parse<0>(buffer.data());
    benchmark::DoNotOptimize(document.first_node());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_RapidXmlParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace
