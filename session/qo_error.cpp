/*
 * Builds and prints error records, and turns a service fault into one. setErrorFromJSON first
 * stores a fallback holding the raw text, then tries to read the fault, and replaces the fallback
 * only when each part it needs was read.
 */
#include "session/qo_error.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "document/xml_fault.h"
#include "document/zeva_json.h"
#include "platform/text/ascii.h"

QOError::QOError() : Message("Success"), Source(""), ErrorType("Informational"), ErrorCode(0) {}

QOError::QOError(std::string message, std::string source, std::string type, int32_t code)
    : Message(std::move(message)), Source(std::move(source)), ErrorType(std::move(type)), ErrorCode(code) {}

std::string QOError::toString() const {
  return "CODE: " + std::to_string(ErrorCode) + "\nSEVERITY: " + ErrorType + "\nMESSAGE: " + Message +
         "\nSOURCE: " + Source;
}

namespace {

// A leading decimal integer: white space and a sign allowed, reading stops at the first non-digit.
bool ReadLeadingInteger(const std::string& text, int32_t* out) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  int64_t value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i++] - '0');
    // Clamping after each digit keeps the 64-bit value from overflowing on long input: 99999999999
    // gives 2147483647, and with a minus sign -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  *out = static_cast<int32_t>(negative ? -value : value);
  return true;
}

}  // namespace

void QOError::setErrorFromJSON(const std::string& text, const std::string& source) {
  Message = text;
  Source = "JSON Error";
  ErrorType = "Error";
  ErrorCode = -1000;
  if (!ContainsIgnoringCase(text, "Fault")) return;

  // A fault written in XML is read in its JSON form; the fallback keeps the text as it came.
  ZEVAJson doc;
  std::string type = "Fault";
  if (!doc.LoadJSONResponseIntoDoc(FaultInJson(text), type)) return;
  if (!doc.OpenFirstRecord()) return;
  std::string faultType = doc.GetValueForField("type", "");
  // A field read as "!!ERROR!!" ends the attempt with the fallback still in place.
  if (faultType == "!!ERROR!!") return;
  if (!doc.OpenFirstRelatedRecord("Error")) return;
  std::string message = doc.GetValueForField("Message", "");
  std::string detail = doc.GetValueForField("Detail", "");
  int32_t code = 0;
  if (message == "!!ERROR!!" || detail == "!!ERROR!!") return;
  // A code without a leading number also keeps the fallback, while "0610abc" would give 610.
  if (!ReadLeadingInteger(doc.GetValueForField("code", ""), &code)) return;
  // Assigned only after the last check, so no early return can leave a mix of fallback and fault
  // fields.
  ErrorType = faultType;
  Message = message + "\n\n" + detail;
  ErrorCode = code;
  Source = source;
}
