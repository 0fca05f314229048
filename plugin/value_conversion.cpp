/*
 * Converts between FileMaker values and the strings the plug-in works with. Arguments come in as
 * optional UTF-8 text, which the flag rules read with different tolerance, and results go out
 * through the return functions with their native type. Request fields take a further step that
 * decides by the field's name whether a date or timestamp must be rewritten.
 */
#include "plugin/value_conversion.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/text/ascii.h"

namespace {

// Whether the text holds four digits, a hyphen, two digits, a hyphen and two digits anywhere.
bool ContainsIsoDate(const std::string& t) {
  auto digit = [&](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  // Adding 10 to i, rather than subtracting it from the size, keeps texts shorter than ten
  // characters from wrapping around. Only the shape is tested: "2024-99-99" matches, and so does a
  // date inside a longer text.
  for (size_t i = 0; i + 10 <= t.size(); ++i) {
    if (digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3) && t[i + 4] == '-' && digit(i + 5) &&
        digit(i + 6) && t[i + 7] == '-' && digit(i + 8) && digit(i + 9))
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ReadTextArgument(const fmx::DataVect& args, fmx::uint32 position) {
  if (args.Size() <= position) return std::nullopt;
  return args.AtAsText(position).GetUTF8();
}

bool WordRuleFlag(const std::optional<std::string>& text) {
  std::string t = ToLowerAscii(text.value_or("false"));
  return t == "true" || t == "t" || t == "1";
}

bool LeadingCharacterFlag(const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string& t = *text;
  // Skips spaces, one sign and leading zeros, then judges a single character. " -007" stops at 7
  // and is true; "0" runs out of text and is false; "0.5" stops at the point and is false.
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && t[i] == '0') ++i;
  if (i >= t.size()) return false;
  char c = t[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool UpperCaseFlag(const std::optional<std::string>& text) {
  if (!text) return false;
  std::string t = ToUpperAscii(*text);
  return t == "TRUE" || t == "1" || t == "YES" || t == "ON" || t == "Y";
}

bool ShortVersionRequested(const fmx::DataVect& args) {
  if (args.Size() != 1) return false;
  const fmx::Text& text = args.AtAsText(0);
  // An empty text has no first unit to read, so it must be turned away before the index below.
  if (text.GetSize() == 0) return false;
  char16_t first = text.units()[0];
  return first == u'S' || first == u's';
}

std::string ConvertFieldValue(const std::string& fieldName, const std::string& valueText,
                              const fmx::Data& value) {
  std::string lower = ToLowerAscii(fieldName);
  bool hasDate = lower.find("date") != std::string::npos;
  bool hasTime = lower.find("time") != std::string::npos;
  // "sparseupdate" is exempt because "update" contains "date"; without the exception its flag
  // would be rewritten as a date.
  if ((!hasDate && !hasTime) || lower == "sparseupdate") return valueText;
  // Text that already holds an ISO date is kept whole, including any time or zone offset after it.
  if (ContainsIsoDate(valueText)) return valueText;
  fmx::DateTime date = value.GetAsDate();
  char text[64];
  // "date" wins when a name contains both words, so such a field gets no time of day.
  if (hasDate) {
    std::snprintf(text, sizeof text, "%d-%02d-%02d", date.year, date.month, date.day);
  } else {
    // The calendar part comes from the date reading above and the clock part from the timestamp
    // reading, giving for example 2024-03-05T09:07:00.
    fmx::DateTime stamp = value.GetAsTimeStamp();
    std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
                  stamp.hour, stamp.minute, stamp.second);
  }
  return text;
}

void returnStringResult(const std::string& text, fmx::Data& result) {
  // The result ends at a zero byte, as a C string would.
  const void* zero = std::memchr(text.data(), '\0', text.size());
  fmx::Text resultText;
  // The length is passed explicitly: the bytes "ab", zero, "cd" are stored as "ab", and text
  // without a zero byte is stored whole.
  resultText.AssignUTF8(text.data(), zero == nullptr
                                         ? text.size()
                                         : static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
  result.SetAsText(std::move(resultText), fmx::Locale(fmx::Locale::kType_System), fmx::Data::kDTText);
}

void returnCountError(fmx::Data& result) {
  fmx::Text resultText;
  resultText.Assign("!!ERROR!!", fmx::Text::kEncoding_Native);
  fmx::Locale locale = result.GetLocale();
  result.SetAsText(resultText, locale, fmx::Data::kDTText);
}

void returnNumberResult(fmx::int64 number, fmx::Data& result) {
  fmx::FixPt value(number, 16);
  result.SetAsNumber(value, fmx::Data::kDTNumber);
}
