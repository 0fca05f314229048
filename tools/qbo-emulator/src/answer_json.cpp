/*
 * Turns a Jansson tree into compact JSON text through a RapidJSON writer, treating numbers
 * differently by the name of the member they stand under. write_value walks the tree and passes
 * down whether the current value is a money member; numbers then go to money_text or to
 * write_plain_number. Both number paths that make their own text hand it to the writer raw, so it
 * must already be a valid JSON number.
 */
#include "tools/qbo-emulator/src/answer_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/qbo-emulator/src/json_util.h"

namespace qbo_emulator {

namespace {

using TextWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Numbers other than money as dump_json writes them: integers in decimal, reals in Jansson's own text.
void write_plain_number(TextWriter& writer, const json_t* number) {
  if (json_is_integer(number)) {
    writer.Int64(static_cast<int64_t>(json_integer_value(number)));
    return;
  }
  std::string text = dump_json(number);
  writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

// `money` says whether the value stands directly under a money name, and it matters only for
// numbers. It is not inherited: in "Balance":{"Qty":1} the 1 stays plain.
void write_value(TextWriter& writer, const json_t* value, bool money) {
  switch (json_typeof(value)) {
    case JSON_OBJECT: {
      writer.StartObject();
      const char* key;
      json_t* member;
      // Jansson's loop macros take a pointer that is not const; the tree is only read.
      json_object_foreach(const_cast<json_t*>(value), key, member) {
        writer.Key(key, static_cast<rapidjson::SizeType>(std::strlen(key)));
        write_value(writer, member, is_money_member(key));
      }
      writer.EndObject();
      return;
    }
    case JSON_ARRAY: {
      writer.StartArray();
      size_t index;
      json_t* item;
      // Array items have no name of their own, so "Amount":[5] keeps its plain 5.
      json_array_foreach(const_cast<json_t*>(value), index, item) write_value(writer, item, false);
      writer.EndArray();
      return;
    }
    case JSON_STRING:
      // The length is passed along so that a string with a zero byte in it is not cut short.
      writer.String(json_string_value(value), static_cast<rapidjson::SizeType>(json_string_length(value)));
      return;
    case JSON_INTEGER:
    case JSON_REAL:
      if (money) {
        std::string text = money_text(value);
        writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
      } else {
        write_plain_number(writer, value);
      }
      return;
    case JSON_TRUE:
      writer.Bool(true);
      return;
    case JSON_FALSE:
      writer.Bool(false);
      return;
    case JSON_NULL:
      writer.Null();
      return;
  }
}

}  // namespace

bool is_money_member(const char* name) {
  static const char* const kMoney[] = {"Amount",          "TotalAmt", "Balance",
                                       "BalanceWithJobs", "TotalTax", "Deposit"};
  for (const char* money : kMoney) {
    if (std::strcmp(name, money) == 0) return true;
  }
  return false;
}

std::string money_text(const json_t* number) {
  if (json_is_integer(number)) {
    // Whole amounts never pass through a double, so large ones stay exact: 100 gives "100.00" and
    // -5 gives "-5.00". The longest 64-bit integer with its sign, the decimals and the end mark
    // takes 24 characters of the 32.
    json_int_t whole = json_integer_value(number);
    if (whole == 0) return "0";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%" JSON_INTEGER_FORMAT ".00", whole);
    return buffer;
  }
  // printf rounds the exact binary value to the cent, as the stored amounts were rounded.
  double real = json_real_value(number);
  // The first call only measures, because a very large real can have hundreds of digits. 337.5
  // measures 6; the buffer gets 7 for the end mark and is cut back to "337.50".
  int length = std::snprintf(nullptr, 0, "%.2f", real);
  if (length <= 0) return dump_json(number);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), "%.2f", real);
  text.resize(static_cast<size_t>(length));
  // Compared after rounding, so that 0.004 and -0.001 read "0" as well.
  if (text == "0.00" || text == "-0.00") return "0";
  return text;
}

std::string write_answer_json(const json_t* value) {
  if (!value) return "null";
  rapidjson::StringBuffer buffer;
  TextWriter writer(buffer);
  write_value(writer, value, false);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace qbo_emulator
