#include "plugin/padded_argument.h"

#include <simdjson.h>

#include "plugin/log.h"
#include "plugin/value_conversion.h"

std::string PaddedParamArgument(const fmx::DataVect& args, fmx::uint32 position, const char* parameterName) {
  std::string value = ReadTextArgument(args, position).value_or("");
  if (value.capacity() - value.size() < simdjson::SIMDJSON_PADDING) {
    // The short-lived second copy is smaller than what parsing the text takes at its peak.
    std::string padded;
    padded.reserve(value.size() + simdjson::SIMDJSON_PADDING);
    padded.append(value);
    value.swap(padded);
  }
  qlog::Param(parameterName, value);
  return value;
}
