#include "plugin/padded_argument.h"

#include <simdjson.h>

#include "plugin/log.h"
#include "plugin/value_conversion.h"

std::string PaddedParamArgument(const fmx::DataVect& args, fmx::uint32 position, const char* parameterName) {
  constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;
  std::string value = ReadTextArgument(args, position).value_or("");
  const size_t length = value.size();
  if (value.capacity() - length < kPadding) {
    // The short-lived second copy is smaller than what parsing the text takes at its peak.
    std::string padded;
    padded.reserve(length + kPadding);
    padded.append(value);
    value.swap(padded);
  }
  // Zeros written into the room, so that the parser's read-ahead always sees the same bytes.
  value.append(kPadding, '\0');
  value.resize(length);
  qlog::Param(parameterName, value);
  return value;
}
