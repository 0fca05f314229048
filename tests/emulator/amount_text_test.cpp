// How answers write their numbers, compared with the service's recorded answers: money with two decimals
// (and zero as 0), every other number in its plain form, and the rest of the text as Jansson writes it.
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tests/emulator/emulator_harness.h"
#include "tools/qbo-emulator/src/answer_json.h"
#include "tools/qbo-emulator/src/clock.h"

namespace emulator_test {
namespace {

using qbo_emulator::dump_json;
using qbo_emulator::parse_json;
using qbo_emulator::write_answer_json;

std::string sample_text(const std::string& name) {
  std::ifstream in(std::string(QBO_SAMPLES_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> json_samples() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(QBO_SAMPLES_DIR)) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

struct NumberText {
  std::string name;  // the member the number is the value of
  std::string text;  // the number as the answer writes it
};

// Every member of a JSON text whose value is a number, in the order written, with the number's own text.
// A token scan: each string is read whole, so a name inside a string value is never taken for a member.
std::vector<NumberText> number_texts(const std::string& json) {
  std::vector<NumberText> out;
  size_t at = 0;
  while ((at = json.find('"', at)) != std::string::npos) {
    size_t end = at + 1;
    while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2u : 1u;
    if (end >= json.size()) break;
    std::string name = json.substr(at + 1, end - at - 1);
    size_t next = json.find_first_not_of(" \t\r\n", end + 1);
    at = end + 1;
    if (next == std::string::npos || json[next] != ':') continue;
    size_t value = json.find_first_not_of(" \t\r\n", next + 1);
    if (value == std::string::npos ||
        !(json[value] == '-' || std::isdigit(static_cast<unsigned char>(json[value]))))
      continue;
    size_t stop = json.find_first_not_of("0123456789.eE+-", value);
    out.push_back({name, json.substr(value, stop == std::string::npos ? std::string::npos : stop - value)});
  }
  return out;
}

std::vector<std::string> texts_of(const std::vector<NumberText>& numbers, const std::string& name) {
  std::vector<std::string> out;
  for (const NumberText& number : numbers) {
    if (number.name == name) out.push_back(number.text);
  }
  return out;
}

// The ways a number's text can be read: "cents" when it has exactly two decimals, "plain" when it is the
// shortest text of its value. 12.34 is both; 100.00 only cents; 100 and 4.5 only plain.
std::set<std::string> styles(const std::string& text) {
  std::set<std::string> out;
  size_t dot = text.find('.');
  if (dot != std::string::npos && dot + 3 == text.size() && text.find_first_of("eE") == std::string::npos)
    out.insert("cents");
  char shortest[40];
  std::snprintf(shortest, sizeof shortest, "%.15g", std::strtod(text.c_str(), nullptr));
  if (text == shortest) out.insert("plain");
  return out;
}

// A member name with whether its value is zero: the recordings write zero amounts differently.
using StyleKey = std::pair<std::string, bool>;

// What the recordings show, for every member name and zero or not: the styles seen where only one fits.
std::map<StyleKey, std::set<std::string>> recorded_styles() {
  std::map<StyleKey, std::set<std::string>> out;
  for (const std::string& name : json_samples()) {
    for (const NumberText& number : number_texts(sample_text(name))) {
      std::set<std::string> seen = styles(number.text);
      if (seen.size() == 1)
        out[{number.name, std::strtod(number.text.c_str(), nullptr) == 0}].insert(*seen.begin());
    }
  }
  return out;
}

class AmountTextTest : public EmulatorTest {
 protected:
  // Checks every number of `answer` whose member the recordings hold against the styles they show for it;
  // returns how many were checked.
  int expect_recorded_styles(const Answer& answer) {
    static const std::map<StyleKey, std::set<std::string>> recorded = recorded_styles();
    EXPECT_EQ(answer.status, 200) << answer.body;
    int checked = 0;
    for (const NumberText& number : number_texts(answer.body)) {
      auto wanted = recorded.find({number.name, std::strtod(number.text.c_str(), nullptr) == 0});
      if (wanted == recorded.end()) continue;
      ++checked;
      std::set<std::string> have = styles(number.text);
      bool fits = false;
      for (const std::string& style : have) fits = fits || wanted->second.count(style) > 0;
      EXPECT_TRUE(fits) << "\"" << number.name << "\":" << number.text << " is not written as recorded ("
                        << *wanted->second.begin() << ")";
    }
    return checked;
  }
};

TEST_F(AmountTextTest, AnswersWriteNumbersAsTheRecordedAnswersDo) {
  const std::vector<std::string> money = {"Amount", "TotalAmt", "Balance", "TotalTax", "LineNum"};

  // The recorded create: the request's Amount 100.0 comes back as 100.00 on the line, the subtotal, the
  // total and the balance; the tax total as 0.
  std::string request = sample_text("invoice_create_request.json");
  request.replace(request.find("\"value\": \"1\"\n"), 12, "\"value\": \"59\"");
  Answer created = api_post("invoice", request);
  std::vector<NumberText> recorded = number_texts(sample_text("invoice_create_response.json"));
  std::vector<NumberText> ours = number_texts(created.body);
  for (const std::string& name : money) EXPECT_EQ(texts_of(ours, name), texts_of(recorded, name)) << name;
  EXPECT_GT(expect_recorded_styles(created), 0);
  JsonPtr invoice = qbo_emulator::json_ref(json_object_get(created.json().get(), "Invoice"));
  std::string id = str(invoice.get(), "Id");

  // A line figured from UnitPrice and Qty, created in a batch: the recorded sales receipt's numbers.
  Answer batch = api_post("batch", R"({"BatchItemRequest":[{"bId":"1","operation":"create","SalesReceipt":{
      "Line":[{"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"4"},
      "UnitPrice":75,"Qty":4.5}}],"CustomerRef":{"value":"59"}}}]})");
  std::vector<NumberText> figured = number_texts(batch.body);
  EXPECT_EQ(texts_of(figured, "UnitPrice"), std::vector<std::string>({"75"}));
  EXPECT_EQ(texts_of(figured, "Qty"), std::vector<std::string>({"4.5"}));
  EXPECT_EQ(texts_of(figured, "Amount"), std::vector<std::string>({"337.50", "337.50"}));
  EXPECT_EQ(texts_of(figured, "TotalAmt"), std::vector<std::string>({"337.50"}));

  // Every other kind of answer that carries entities, stored or seeded.
  JsonPtr clock = post("/_emulator/clock", "{\"advanceSeconds\":0}").json();
  int64_t now_ms = 0;
  ASSERT_TRUE(qbo_emulator::parse_iso_time(str(clock.get(), "now"), 0, &now_ms));
  std::string since = qbo_emulator::Clock().format(now_ms - 3600 * 1000);
  struct Case {
    const char* what;
    Answer answer;
  } cases[] = {
      {"a read", get(api("invoice/" + id), {}, bearer())},
      {"an invoice page", query("select * from Invoice")},
      {"a customer page", query("select * from Customer maxresults 20")},
      {"chosen members", query("select Id, TotalAmt, Balance, Line from Invoice")},
      {"a batch", batch},
      {"a batch query",
       api_post("batch", R"({"BatchItemRequest":[{"bId":"q","Query":"select * from Bill"}]})")},
      {"change data capture",
       get(api("cdc"), {{"entities", "Invoice,SalesReceipt,Customer"}, {"changedSince", since}}, bearer())},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GT(expect_recorded_styles(c.answer), 0) << c.answer.body;
  }
  EXPECT_NE(query("select * from Invoice").body.find("\"TotalAmt\":550.00,"), std::string::npos)
      << "a seeded whole amount";

  // The recorded void: every amount 0.
  Answer voided = api_post("invoice", R"({"Id":")" + id + R"(","SyncToken":"0"})", {{"operation", "void"}});
  std::vector<NumberText> zeroed = number_texts(voided.body);
  recorded = number_texts(sample_text("invoice_void_response.json"));
  for (const std::string& name : money) EXPECT_EQ(texts_of(zeroed, name), texts_of(recorded, name)) << name;
}

// Money texts and what stays as it is. The stored amounts are rounded to the cent already; a longer one is
// written rounded, a tiny one as 0.
TEST(AnswerJsonTest, MoneyIsWrittenWithTwoDecimalsAndEverythingElseAsJanssonWritesIt) {
  struct Case {
    const char* tree;
    const char* text;
  } cases[] = {
      {R"({"Amount":100})", R"({"Amount":100.00})"},
      {R"({"TotalAmt":100.0,"Balance":0,"Deposit":0.0,"TotalTax":-0.0})",
       R"({"TotalAmt":100.00,"Balance":0,"Deposit":0,"TotalTax":0})"},
      {R"({"Amount":337.5,"BalanceWithJobs":-5,"Balance":1234567.891})",
       R"({"Amount":337.50,"BalanceWithJobs":-5.00,"Balance":1234567.89})"},
      {R"({"Amount":0.004,"TotalAmt":-0.001,"Balance":1e20})",
       R"({"Amount":0,"TotalAmt":0,"Balance":100000000000000000000.00})"},
      {R"({"Amount":"12","Balance":null,"TotalAmt":true,"Deposit":{"Amount":1}})",
       R"({"Amount":"12","Balance":null,"TotalAmt":true,"Deposit":{"Amount":1.00}})"},
      {R"({"Line":[{"Amount":2.5,"SalesItemLineDetail":{"UnitPrice":22.5,"Qty":3}}],"amount":7})",
       R"({"Line":[{"Amount":2.50,"SalesItemLineDetail":{"UnitPrice":22.5,"Qty":3}}],"amount":7})"},
  };
  for (const Case& c : cases) {
    JsonPtr tree = parse_json(c.tree);
    ASSERT_NE(tree, nullptr) << c.tree;
    EXPECT_EQ(write_answer_json(tree.get()), c.text) << c.tree;
  }

  // Without money members the text is Jansson's own, byte for byte: escapes, non-ASCII, reals, order.
  std::vector<std::string> trees = {
      R"({"s":"a\"b\\c/d\b\f\n\r\t\u0001\u001f\u007f\u0000é中😀\u2028","k\u00e9y":[],"o":{},"n":null})",
      R"([0.1,1e20,1e-7,0.333333333333333333,-0.0,3.0,9007199254740993,-42,true,false,[[{}]]])",
      R"("top")",
      "12.5",
  };
  for (const std::string& name : json_samples()) trees.push_back(sample_text(name));
  for (const std::string& text : trees) {
    JsonPtr tree = parse_json(text);
    ASSERT_NE(tree, nullptr) << text;
    std::string plain = dump_json(tree.get());
    if (write_answer_json(tree.get()) == plain) continue;
    // A recorded answer holding money: equal once each money number is written as Jansson writes it.
    JsonPtr reread = parse_json(write_answer_json(tree.get()));
    EXPECT_EQ(dump_json(reread.get()), plain) << text;
  }
  EXPECT_EQ(write_answer_json(nullptr), "null");
}

}  // namespace
}  // namespace emulator_test
