// A tiny plug-in for the host emulator's tests. It registers a few functions (TP_Echo also as a script
// step), re-registers one id under a new name, answers get-string 128 and 129, and records the messages it
// receives.
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/fmx/call_record.h"

fmx::CallRecord* gFMX_ExternCallPtr = nullptr;

namespace {

const fmx::QuadChar kPluginId('T', 'P', 'L', 'G');
const fmx::uint32 kFlags = fmx::kMayEvaluateOnServer | fmx::kDisplayInAllDialogs;
std::string gMessages;  // the message codes received since load, comma-separated
fmx::uint16 gVersion = 0;

void SetText(fmx::Data& result, const std::string& utf8) {
  result.SetAsText(fmx::Text(utf8), fmx::Locale(fmx::Locale::kType_System));
}

std::string Ymd(const fmx::DateTime& v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", v.year, v.month, v.day);
  return buffer;
}

std::string Hms(const fmx::DateTime& v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", v.hour, v.minute, v.second);
  return buffer;
}

// One "type:value" item per argument, joined by "|".
fmx::errcode Describe(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
  std::string out;
  for (fmx::uint32 i = 0; i < args.Size(); ++i) {
    const fmx::Data& arg = args.At(i);
    if (i > 0) out += "|";
    switch (arg.GetNativeType()) {
      case fmx::Data::kDTText:
        out += "text:" + arg.GetAsText().GetUTF8();
        break;
      case fmx::Data::kDTNumber:
        out += "number:" + arg.GetAsNumber().ToText();
        break;
      case fmx::Data::kDTDate:
        out += "date:" + Ymd(arg.GetAsDate());
        break;
      case fmx::Data::kDTTime:
        out += "time:" + Hms(arg.GetAsTimeStamp());
        break;
      case fmx::Data::kDTTimeStamp:
        out += "timestamp:" + Ymd(arg.GetAsTimeStamp()) + "T" + Hms(arg.GetAsTimeStamp());
        break;
      case fmx::Data::kDTBinary: {
        const fmx::BinaryData& binary = arg.GetBinaryData();
        out += "container:";
        for (fmx::int32 s = 0; s < binary.GetCount(); ++s) {
          out += (s ? "," : "") + binary.GetType(s).str() + "=" + std::to_string(binary.GetSize(s));
        }
        break;
      }
      default:
        out += "other";
    }
  }
  SetText(result, out);
  return 0;
}

fmx::errcode Echo(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
  result = args.At(0);
  return 0;
}

fmx::errcode EchoStep(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
  SetText(result, "step:" + (args.Size() > 0 ? args.AtAsText(0).GetUTF8() : std::string()));
  return 0;
}

fmx::errcode Count(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
  result.SetAsNumber(fmx::FixPt(static_cast<fmx::int64>(args.Size())));
  return args.Size() > 2 ? 7 : 0;  // its own bound, narrower than none
}

fmx::errcode Messages(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data& result) {
  SetText(result, gMessages);
  return 0;
}

// The system locale's name as this copy of the value code sees it, and the date of the argument, if any.
fmx::errcode LocaleInfo(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
  std::string out = fmx::Locale(fmx::Locale::kType_System).name();
  if (args.Size() > 0) out += "|" + Ymd(args.At(0).GetAsDate());
  SetText(result, out);
  return 0;
}

fmx::errcode Throw(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data&) {
  throw std::runtime_error("test failure");
}

// TP_Walk ( name ; n ): a list of n records under its name, walked one call at a time as a response is: "1",
// "2", ... "n", then "END", after which the next call starts again at "1".
fmx::errcode Walk(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
  static std::map<std::string, fmx::int64> positions;
  fmx::int64& position = positions[args.AtAsText(0).GetUTF8()];
  ++position;
  if (position > args.AtAsNumber(1).AsLong()) {
    position = 0;
    SetText(result, "END");
  } else {
    SetText(result, std::to_string(position));
  }
  return 0;
}

struct Function {
  fmx::int16 id;
  const char* name;
  fmx::int16 minArgs, maxArgs;
  fmx::ExtPluginType function;
  fmx::ExtPluginType step;  // null: no script step
};

const Function kFunctions[] = {
    {1, "TP_Describe", 0, 10, &Describe, nullptr}, {2, "TP_Echo", 1, 1, &Echo, &EchoStep},
    {3, "TP_Count", 1, 2, &Count, nullptr},        {4, "TP_Messages", 0, 0, &Messages, nullptr},
    {5, "TP_Locale", 0, 1, &LocaleInfo, nullptr},  {6, "TP_Throw", 0, 0, &Throw, nullptr},
    {7, "TP_Walk", 2, 2, &Walk, nullptr},
};

void Register(const Function& f) {
  fmx::Text name(f.name), prototype(std::string(f.name) + "( value )"),
      description("Describes " + std::string(f.name));
  if (gVersion > 55) {
    fmx::ExprEnv::RegisterExternalFunctionEx(kPluginId, f.id, name, prototype, description, f.minArgs,
                                             f.maxArgs, kFlags, f.function);
  } else {
    fmx::ExprEnv::RegisterExternalFunction(kPluginId, f.id, name, prototype, f.minArgs, f.maxArgs, kFlags,
                                           f.function);
  }
  if (gVersion >= 57 && f.step != nullptr) {
    fmx::Text definition("<pluginstep><parameter type=\"target\" label=\"Results\"/></pluginstep>");
    fmx::ExprEnv::RegisterScriptStep(kPluginId, f.id, name, definition, description, kFlags, f.step);
  }
}

void Load(fmx::CallRecord* record) {
  gVersion = record->extnVersion;
  if (gVersion < 50 || gVersion > 255) {
    record->result = -1;
    return;
  }
  // Id 3 is registered twice: the second registration replaces the first.
  fmx::ExprEnv::RegisterExternalFunction(kPluginId, 3, fmx::Text("TP_Old"), fmx::Text("TP_Old"), 0, 0, kFlags,
                                         &Count);
  for (const Function& f : kFunctions) Register(f);
  record->result = 65;
}

void Unload() {
  for (const Function& f : kFunctions) {
    fmx::ExprEnv::UnRegisterExternalFunction(kPluginId, f.id);
    if (gVersion >= 57 && f.step != nullptr) fmx::ExprEnv::UnRegisterScriptStep(kPluginId, f.id);
  }
}

// Writes the string only when it fits with its terminator. String 666 writes two units past the buffer.
void GetString(fmx::CallRecord* record) {
  std::u16string text;
  if (record->stringId == 128) text = u"TestPlugin";
  if (record->stringId == 129) text = u"0123456789";
  if (record->stringId == 130) text = u"\U0001F600 caf\u00E9";
  if (record->stringId == 666) {
    for (fmx::uint32 i = 0; i < record->bufferSize + 2; ++i) record->buffer[i] = u'x';
    return;
  }
  if (text.empty() || record->buffer == nullptr || text.size() + 1 > record->bufferSize) return;
  text.copy(record->buffer, text.size());
  record->buffer[text.size()] = 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(fmx::CallRecord* record) noexcept {
  gFMX_ExternCallPtr = record;
  if (record->whichCall == fmx::kMsg_Init) gMessages.clear();
  gMessages += (gMessages.empty() ? "" : ",") + std::to_string(record->whichCall);
  switch (record->whichCall) {
    case fmx::kMsg_Init:
      Load(record);
      break;
    case fmx::kMsg_Shutdown:
      Unload();
      break;
    case fmx::kMsg_GetString:
      GetString(record);
      break;
    default:
      break;
  }
}
