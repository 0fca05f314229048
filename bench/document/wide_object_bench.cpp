// Wide objects: loading a record of 200,000 members, one of 160,000 members whose names share their first
// 8 bytes (and the same with one name repeated), and a 4.7 MB query answer whose record has 300,000 members,
// each beside Jansson's own load of the same text (json_loads, then json_decref, as a document frees its
// tree); then walking such a record: every field read by name, every member opened as a record, related
// records opened from it, and the record written back as text beside Jansson's json_dumps. Loading and every
// walk must grow linearly with the width.
#include <benchmark/benchmark.h>
#include <jansson.h>
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <vector>

#include "document/zeva_json.h"

namespace {

// Room for the parser's read-ahead, as the plug-in gives every argument text.
std::string Padded(std::string text) {
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return text;
}

std::string Name(const char* prefix, int i) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%06d", prefix, i);
  return buffer;
}

// {"Field000000": "value 0", ...}: a record as KVTL_RsUseJSON is handed it.
const std::string& WideRecord() {
  static const std::string text = [] {
    std::string out = "{";
    for (int i = 0; i < 200000; ++i) {
      if (i > 0) out += ", ";
      out += "\"" + Name("Field", i) + "\": \"value " + std::to_string(i) + "\"";
    }
    return Padded(out + "}");
  }();
  return text;
}

// Names alike in their first 8 bytes and their length, differing only further in.
const std::string& SharedPrefixRecord() {
  static const std::string text = [] {
    std::string out = "{";
    for (int i = 0; i < 160000; ++i) {
      if (i > 0) out += ", ";
      out += "\"" + Name("CustomField_", i) + "_x\": " + std::to_string(i);
    }
    return Padded(out + "}");
  }();
  return text;
}

// The same with its last name a repeat of an earlier one: Jansson's reading settles which value stays.
const std::string& SharedPrefixRecordWithARepeat() {
  static const std::string text = [] {
    std::string out = SharedPrefixRecord();
    out.pop_back();
    return Padded(out + ", \"" + Name("CustomField_", 17) + "_x\": -1}");
  }();
  return text;
}

// A query answer of 4.7 MB whose one record holds 300,000 members.
const std::string& WideAnswer() {
  static const std::string text = [] {
    std::string out = R"({"QueryResponse": {"Customer": [{"Id": "1", )";
    for (int i = 0; i < 300000; ++i) {
      if (i > 0) out += ", ";
      out += "\"" + Name("m", i) + "\": \"x\"";
    }
    out += R"(}], "startPosition": 1, "maxResults": 1}, "time": "2024-03-04T10:11:12.000-07:00"})";
    return Padded(out);
  }();
  return text;
}

void LoadAsScriptDoes(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    ZEVAJson doc;
    if (!doc.LoadJSONIntoDoc(text)) state.SkipWithError("the text did not load");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void JanssonLoads(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    json_error_t error;
    json_t* root = json_loads(text.c_str(), 0, &error);
    if (root == nullptr) state.SkipWithError("Jansson did not load the text");
    benchmark::DoNotOptimize(root);
    json_decref(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Load_WideRecord(benchmark::State& state) {
  LoadAsScriptDoes(state, WideRecord());
}
void BM_JanssonLoads_WideRecord(benchmark::State& state) {
  JanssonLoads(state, WideRecord());
}
void BM_Load_SharedPrefixRecord(benchmark::State& state) {
  LoadAsScriptDoes(state, SharedPrefixRecord());
}
void BM_JanssonLoads_SharedPrefixRecord(benchmark::State& state) {
  JanssonLoads(state, SharedPrefixRecord());
}
void BM_Load_SharedPrefixRecordWithARepeat(benchmark::State& state) {
  LoadAsScriptDoes(state, SharedPrefixRecordWithARepeat());
}
void BM_JanssonLoads_SharedPrefixRecordWithARepeat(benchmark::State& state) {
  JanssonLoads(state, SharedPrefixRecordWithARepeat());
}
void BM_Load_WideAnswer(benchmark::State& state) {
  LoadAsScriptDoes(state, WideAnswer());
}
void BM_JanssonLoads_WideAnswer(benchmark::State& state) {
  JanssonLoads(state, WideAnswer());
}
BENCHMARK(BM_Load_WideRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JanssonLoads_WideRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_SharedPrefixRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JanssonLoads_SharedPrefixRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_SharedPrefixRecordWithARepeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JanssonLoads_SharedPrefixRecordWithARepeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_WideAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JanssonLoads_WideAnswer)->Unit(benchmark::kMillisecond);

// The wide record as the one record of a single-entity answer: {"Customer": {...}}.
void LoadWideCustomer(ZEVAJson& doc) {
  const std::string& record = WideRecord();
  static const std::string text = Padded("{\"Customer\": " + record + "}");
  if (!doc.LoadJSONIntoDoc(text) || !doc.OpenFirstRecord()) std::abort();
}

// Every one of the 200,000 fields read by name (case as written), each once.
void BM_ReadEveryFieldByName(benchmark::State& state) {
  ZEVAJson doc;
  LoadWideCustomer(doc);
  std::vector<std::string> names;
  for (int i = 0; i < 200000; ++i) names.push_back(Name("field", i));  // lower case: matched ignoring case
  for (auto _ : state) {
    doc.OpenFirstRecord();
    for (const std::string& name : names) benchmark::DoNotOptimize(doc.GetValueForField(name, ""));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200000);
}
BENCHMARK(BM_ReadEveryFieldByName)->Unit(benchmark::kMillisecond);

// The wide record loaded as the document itself: each of its members opened as a record in turn.
void BM_OpenEveryMemberAsRecord(benchmark::State& state) {
  ZEVAJson doc;
  if (!doc.LoadJSONIntoDoc(WideRecord())) std::abort();
  for (auto _ : state) {
    doc.OpenFirstRecord();
    int opened = 1;
    while (doc.OpenNextRecord() && opened < 200000) ++opened;
    benchmark::DoNotOptimize(opened);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200000);
}
BENCHMARK(BM_OpenEveryMemberAsRecord)->Unit(benchmark::kMillisecond);

// A record of 200,000 members and a "Line" array of 20,000 lines last: every line opened in turn.
void BM_WalkLinesOfWideRecord(benchmark::State& state) {
  std::string text = WideRecord();
  text.pop_back();
  text += ", \"Line\": [";
  for (int i = 0; i < 20000; ++i) text += i > 0 ? ", {\"Amount\": 1}" : "{\"Amount\": 1}";
  text = Padded("{\"Invoice\": " + text + "]}}");
  ZEVAJson doc;
  if (!doc.LoadJSONIntoDoc(text) || !doc.OpenFirstRecord()) std::abort();
  for (auto _ : state) {
    doc.RsCloseRelatedRecord();
    if (!doc.OpenFirstRelatedRecord("Line")) std::abort();
    int lines = 1;
    while (doc.OpenNextRelatedRecord() && !doc.AtEndOfList()) ++lines;
    if (lines != 20000) state.SkipWithError("the walk did not reach the last line");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}
BENCHMARK(BM_WalkLinesOfWideRecord)->Unit(benchmark::kMillisecond);

void BM_SGetJson_WideRecord(benchmark::State& state) {
  ZEVAJson doc;
  if (!doc.LoadJSONIntoDoc(WideRecord())) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(doc.SGetJson());
}
BENCHMARK(BM_SGetJson_WideRecord)->Unit(benchmark::kMillisecond);

void BM_JanssonDumps_WideRecord(benchmark::State& state) {
  json_t* root = json_loads(WideRecord().c_str(), 0, nullptr);
  for (auto _ : state) {
    char* text = json_dumps(root, 0);
    benchmark::DoNotOptimize(text);
    free(text);
  }
  json_decref(root);
}
BENCHMARK(BM_JanssonDumps_WideRecord)->Unit(benchmark::kMillisecond);

}  // namespace
