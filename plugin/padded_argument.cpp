#include "plugin/padded_argument.h"

#include <simdjson.h>

#include "plugin/globals.h"

std::string PaddedParamArgument(const fmx::DataVect& args, fmx::uint32 position, const char* parameterName) {
  constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;
  std::string value = args.Size() > position ? args.AtAsText(position).GetUTF8(kPadding) : std::string();
  const size_t length = value.size();
  if (value.capacity() - length < kPadding) {
    // Only for a text too short to have been given room (the short-string buffer).
    std::string padded;
    padded.reserve(length + kPadding);
    padded.append(value);
    value.swap(padded);
  }
  // Zeros written into the room, so that the parser's read-ahead always sees the same bytes.
  value.append(kPadding, '\0');
  value.resize(length);
  PluginLog().Param(parameterName, value);
  return value;
}
